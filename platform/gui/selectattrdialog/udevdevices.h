// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "deviceentry.h"

#include <QObject>

struct udev;
struct udev_device;
struct udev_hwdb;
struct udev_monitor;
class QSocketNotifier;

// The connected devices as udev knows them: enumeration of its database (read only) and its
// monitor on the event loop for devices plugged in or removed while someone looks.
class UdevDevices : public QObject
{
    Q_OBJECT

public:
    explicit UdevDevices(QObject *parent = nullptr);
    ~UdevDevices() override;

    // Every device in udev's database, in enumeration order.
    QList<DeviceEntry> enumerate() const;

    // The device described by its properties as udev hands them over (DEVPATH, SUBSYSTEM,
    // DEVNAME and the rest); the event-only ACTION and SEQNUM are not listed.
    DeviceEntry entryFor(const UdevProperties &properties) const;

    static UdevProperties propertiesOf(udev_device *device);

Q_SIGNALS:
    // action as udev names it: "add", "remove", "change", "bind", ...
    void deviceEvent(const QByteArray &action, const UdevProperties &properties);

private:
    void receive();
    QString databaseName(const UdevProperties &properties) const;

    udev *context = nullptr;
    udev_hwdb *hwdb = nullptr;
    udev_monitor *monitor = nullptr;
    QSocketNotifier *notifier = nullptr;
};
