// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <testhook.h>

class DeviceEventFeed;

namespace SelectAttrDialogInternal {

// Null: dialogs take their device events from udev's monitor. Only the test seam
// (selectattrdialog_testing.cpp, not part of the module) installs a feed instead.
TestHook<DeviceEventFeed *> &eventFeed();

} // namespace SelectAttrDialogInternal
