// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "kauthrunner.h"

#include <QList>
#include <QString>
#include <QStringList>

// The module's requests on what devices that no record lists get: read the setting, list the
// storage and USB devices connected now that no record lists, switch (creating records for
// some of those in the same commit).
class UnlistedDevicesClient
{
public:
    // The words the helper and vexa-adm use.
    static const QString Allow;
    static const QString Storage;
    static const QString Usb;

    struct ConnectedDevice
    {
        QString kind; // "storage" or "usb"
        QString syspath;
        QString node;
        QString vendor;
        QString model;
        QString serial;
        QString recordName; // of the record that would keep it in; empty when none can
        QString problem; // why no record can
    };

    // The setting; empty with *error set when it could not be read.
    static QString setting(QString *error);
    // False with *error set when the list could not be had.
    static bool connected(QList<ConnectedDevice> *devices, QString *error);
    // The helper's result of the switch. With confirmWithin seconds, the switch is undone on
    // the root side unless confirmed in time (SwitchConfirmation).
    static KAuthRunner::Result apply(const QString &setting, const QStringList &keep, int confirmWithin = 0);

    UnlistedDevicesClient() = delete;
};
