// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "deviceentry.h"

// Test seam: only tests include this header. Dialogs created after setEventFeed() take their
// device events from feedEvent() instead of udev's monitor, until resetEventFeed().
namespace SelectAttrDialogTesting {

void setEventFeed();
void resetEventFeed();

// Delivers an event as udev's monitor does: the action ("add", "remove", "change", ...) and
// the device's properties (DEVPATH, SUBSYSTEM, DEVNAME and the rest).
void feedEvent(const QByteArray &action, const UdevProperties &properties);

// The properties of a device in /sys, read through libudev as the monitor hands them over.
UdevProperties propertiesOf(const QString &syspath);

} // namespace SelectAttrDialogTesting
