// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "switchconfirmation.h"

#include <QWidget>

#include <memory>

namespace Ui {
class UnlistedDevicesSetting;
}

// The choice, under the device-control check box, of what devices that no record lists get:
// allowed, removable storage kept out, or removable storage and USB kept out.
class UnlistedDevicesSetting : public QWidget
{
    Q_OBJECT

public:
    explicit UnlistedDevicesSetting(QWidget *parent = nullptr);
    ~UnlistedDevicesSetting() override;

    // Reads the setting in force; when it cannot be read the choice is disabled and error()
    // says why.
    void load();
    bool isChanged() const;
    // Switches to the chosen value. Before the first switch from allowed to keeping devices
    // out, the devices connected now that no record lists are offered for records. A switch
    // to a value that keeps devices out is undone unless the user keeps it within the time
    // of SwitchConfirmation; switchOutcome() then says what became of it. False when nothing
    // was switched (cancelled, or failed: error() says why).
    bool apply();
    // Back to the value in force.
    void reset();

Q_SIGNALS:
    void changed();
    void error(const QString &message, const QString &details);
    void commitReport(const QString &notices, const QString &problems);
    // A switch that waited for its confirmation and was not kept.
    void switchOutcome(const SwitchConfirmation::Outcome &outcome);

private:
    QString chosen() const;
    void showSetting(const QString &setting);

    std::unique_ptr<Ui::UnlistedDevicesSetting> ui;
    QString m_stored;
};
