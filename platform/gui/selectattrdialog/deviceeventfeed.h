// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "deviceentry.h"

#include <QObject>

// A source of device events shaped like udev's monitor, for events that do not come from
// its socket. Dialogs take their events from it only when one is installed (see
// selectattrdialog_p.h); nothing in the module installs one.
class DeviceEventFeed : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    void feed(const QByteArray &action, const UdevProperties &properties)
    {
        Q_EMIT deviceEvent(action, properties);
    }

Q_SIGNALS:
    void deviceEvent(const QByteArray &action, const UdevProperties &properties);
};
