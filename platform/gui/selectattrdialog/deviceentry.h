// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The udev properties of one device as libudev hands them over: raw bytes, in udev's order.
using UdevProperties = QList<QPair<QByteArray, QByteArray>>;

// One connected device as the property dialog lists it.
struct DeviceEntry
{
    struct Property
    {
        QString name;
        QString value;
        // Empty when the pair can become a match expression, else why not (translated).
        QString problem;
    };

    QString syspath;
    QString subsystem;
    QString name; // readable name, from the hardware database where it knows the device
    QString node; // device node, empty for devices without one
    QList<Property> properties; // sorted by name
};
