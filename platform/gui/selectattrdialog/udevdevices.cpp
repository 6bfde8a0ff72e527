// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "udevdevices.h"

#include "devicerules_selectattrdialog_debug.h"
#include "propertycheck.h"

#include <QSocketNotifier>

#include <algorithm>
#include <libudev.h>

namespace {

QByteArray valueOf(const UdevProperties &properties, const char *name)
{
    for (const auto &property : properties) {
        if (property.first == name) {
            return property.second;
        }
    }
    return QByteArray();
}

// Vendor and model joined, without repeating a vendor the model already names.
QString joinName(const QString &vendor, const QString &model)
{
    if (model.isEmpty()) {
        return vendor;
    }
    if (vendor.isEmpty() || model.startsWith(vendor)) {
        return model;
    }
    return vendor + QLatin1Char(' ') + model;
}

} // namespace

UdevDevices::UdevDevices(QObject *parent)
    : QObject(parent)
    , context(udev_new())
{
    if (!context) {
        qCWarning(DEVICERULES_SELECTATTRDIALOG) << "Cannot open udev; no devices can be listed";
        return;
    }
    hwdb = udev_hwdb_new(context);
    monitor = udev_monitor_new_from_netlink(context, "udev");
    if (monitor && udev_monitor_enable_receiving(monitor) >= 0) {
        notifier = new QSocketNotifier(udev_monitor_get_fd(monitor), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &UdevDevices::receive);
    } else {
        qCWarning(DEVICERULES_SELECTATTRDIALOG) << "Cannot monitor udev; devices plugged in later will not appear";
    }
}

UdevDevices::~UdevDevices()
{
    delete notifier;
    if (monitor) {
        udev_monitor_unref(monitor);
    }
    if (hwdb) {
        udev_hwdb_unref(hwdb);
    }
    if (context) {
        udev_unref(context);
    }
}

UdevProperties UdevDevices::propertiesOf(udev_device *device)
{
    UdevProperties properties;
    udev_list_entry *entry = nullptr;
    udev_list_entry_foreach(entry, udev_device_get_properties_list_entry(device))
    {
        const char *value = udev_list_entry_get_value(entry);
        properties.append({QByteArray(udev_list_entry_get_name(entry)), QByteArray(value ? value : "")});
    }
    return properties;
}

QList<DeviceEntry> UdevDevices::enumerate() const
{
    QList<DeviceEntry> entries;
    if (!context) {
        return entries;
    }
    udev_enumerate *enumeration = udev_enumerate_new(context);
    if (!enumeration || udev_enumerate_scan_devices(enumeration) < 0) {
        qCWarning(DEVICERULES_SELECTATTRDIALOG) << "Cannot enumerate the udev devices";
        udev_enumerate_unref(enumeration);
        return entries;
    }
    udev_list_entry *item = nullptr;
    udev_list_entry_foreach(item, udev_enumerate_get_list_entry(enumeration))
    {
        // A device may go between the scan and this read; it is then simply not listed.
        if (udev_device *device = udev_device_new_from_syspath(context, udev_list_entry_get_name(item))) {
            entries.append(entryFor(propertiesOf(device)));
            udev_device_unref(device);
        }
    }
    udev_enumerate_unref(enumeration);
    return entries;
}

QString UdevDevices::databaseName(const UdevProperties &properties) const
{
    QString vendor = QString::fromUtf8(valueOf(properties, "ID_VENDOR_FROM_DATABASE"));
    QString model = QString::fromUtf8(valueOf(properties, "ID_MODEL_FROM_DATABASE"));
    const QByteArray modalias = valueOf(properties, "MODALIAS");
    // Without a running udevd (or before its rules ran) the database names are not among the
    // properties yet; the hardware database answers for the modalias directly.
    if (vendor.isEmpty() && model.isEmpty() && hwdb && !modalias.isEmpty()) {
        udev_list_entry *entry = nullptr;
        udev_list_entry_foreach(entry, udev_hwdb_get_properties_list_entry(hwdb, modalias.constData(), 0))
        {
            const QByteArray name = udev_list_entry_get_name(entry);
            if (name == "ID_VENDOR_FROM_DATABASE") {
                vendor = QString::fromUtf8(udev_list_entry_get_value(entry));
            } else if (name == "ID_MODEL_FROM_DATABASE") {
                model = QString::fromUtf8(udev_list_entry_get_value(entry));
            }
        }
    }
    return joinName(vendor, model);
}

DeviceEntry UdevDevices::entryFor(const UdevProperties &properties) const
{
    DeviceEntry entry;
    const QByteArray devpath = valueOf(properties, "DEVPATH");
    // Without a device path there is no device to list (addOrUpdate skips it).
    if (!devpath.isEmpty()) {
        entry.syspath = QStringLiteral("/sys") + QString::fromUtf8(devpath);
    }
    entry.subsystem = QString::fromUtf8(valueOf(properties, "SUBSYSTEM"));
    entry.node = QString::fromUtf8(valueOf(properties, "DEVNAME"));
    // The kernel's own events name the node relative to /dev; udev's name it in full.
    if (!entry.node.isEmpty() && !entry.node.startsWith(QLatin1Char('/'))) {
        entry.node.prepend(QStringLiteral("/dev/"));
    }

    entry.name = databaseName(properties);
    if (entry.name.isEmpty()) {
        entry.name = joinName(QString::fromUtf8(valueOf(properties, "ID_VENDOR")).replace(QLatin1Char('_'), QLatin1Char(' ')),
            QString::fromUtf8(valueOf(properties, "ID_MODEL")).replace(QLatin1Char('_'), QLatin1Char(' ')));
    }
    if (entry.name.isEmpty()) {
        // Input devices carry their name in quotes.
        QString name = QString::fromUtf8(valueOf(properties, "NAME"));
        if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) {
            name = name.mid(1, name.size() - 2);
        }
        entry.name = name;
    }
    if (entry.name.isEmpty()) {
        entry.name = QString::fromUtf8(devpath.mid(devpath.lastIndexOf('/') + 1));
    }

    for (const auto &property : properties) {
        if (property.first == "ACTION" || property.first == "SEQNUM") {
            continue;
        }
        entry.properties.append(
            {QString::fromUtf8(property.first), QString::fromUtf8(property.second), PropertyCheck::problem(property.first, property.second)});
    }
    std::stable_sort(
        entry.properties.begin(), entry.properties.end(), [](const DeviceEntry::Property &a, const DeviceEntry::Property &b) { return a.name < b.name; });
    return entry;
}

void UdevDevices::receive()
{
    udev_device *device = udev_monitor_receive_device(monitor);
    if (!device) {
        return;
    }
    const char *action = udev_device_get_action(device);
    const UdevProperties properties = propertiesOf(device);
    udev_device_unref(device);
    Q_EMIT deviceEvent(QByteArray(action ? action : ""), properties);
}
