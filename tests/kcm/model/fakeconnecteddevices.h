// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <vexa/connecteddevice.h>

#include <QFile>
#include <QString>

#include <sys/stat.h>

// A connected device for the matcher: its node a file in dir with this mode (so that what the
// node has now can be read), of the given subsystem, and, when usb is set, on a USB parent
// with idVendor 0951.
inline VEXA::ConnectedDevice fakeConnectedDevice(
    const QString &dir, const std::string &sysname, const std::string &subsystem, const std::string &name, mode_t mode, bool usb = false)
{
    VEXA::ConnectedDevice device;
    device.devpath = "/devices/fake/" + sysname;
    device.syspath = "/sys" + device.devpath;
    device.devnode = QString(dir + QLatin1Char('/')).toStdString() + sysname;
    device.name = name;
    VEXA::ConnectedDevice::Level self;
    self.sysname = sysname;
    self.subsystem = subsystem;
    device.levels.push_back(self);
    if (usb) {
        VEXA::ConnectedDevice::Level parent;
        parent.sysname = "1-1";
        parent.subsystem = "usb";
        parent.driver = "usb";
        parent.attribute = [](const std::string &attribute) -> std::optional<std::string> {
            if (attribute == "idVendor") {
                return std::string("0951\n");
            }
            return std::nullopt;
        };
        device.levels.push_back(parent);
    }
    QFile node(QString::fromStdString(device.devnode));
    if (node.open(QIODevice::WriteOnly)) {
        node.close();
    }
    ::chmod(device.devnode.c_str(), mode);
    return device;
}
