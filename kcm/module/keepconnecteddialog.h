// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "unlisteddevicesclient.h"

#include <QDialog>

#include <memory>

namespace Ui {
class KeepConnectedDialog;
}

// Before unlisted devices are first kept out: the storage and USB devices connected now that
// no record lists, each ticked for a record that keeps it in; one that no record can identify
// is shown unticked and cannot be ticked.
class KeepConnectedDialog : public QDialog
{
    Q_OBJECT

public:
    KeepConnectedDialog(const QList<UnlistedDevicesClient::ConnectedDevice> &devices, QWidget *parent = nullptr);
    ~KeepConnectedDialog() override;

    // The sysfs paths of the ticked devices.
    QStringList keep() const;

    // One line for a device, as the list shows it.
    static QString describe(const UnlistedDevicesClient::ConnectedDevice &device);

private:
    std::unique_ptr<Ui::KeepConnectedDialog> ui;
};
