// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "unlisteddevicessetting.h"
#include "ui_unlisteddevicessetting.h"

#include "devicerules_kcm_model_debug.h"
#include "keepconnecteddialog.h"
#include "protocol.h"
#include "unlisteddevicesclient.h"
#include "utils.h"

#include <KLocalizedString>

#include <QElapsedTimer>

UnlistedDevicesSetting::UnlistedDevicesSetting(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::UnlistedDevicesSetting>())
{
    ui->setupUi(this);
    // Tab order and the label's mnemonic reach the choice itself.
    setFocusProxy(ui->comboUnlistedDevices);
    ui->comboUnlistedDevices->addItem(i18nd(Utils::TranslationDomain, "Allowed"), UnlistedDevicesClient::Allow);
    ui->comboUnlistedDevices->addItem(i18nd(Utils::TranslationDomain, "Removable storage kept out"), UnlistedDevicesClient::Storage);
    ui->comboUnlistedDevices->addItem(i18nd(Utils::TranslationDomain, "Removable storage and USB kept out"), UnlistedDevicesClient::Usb);
    connect(ui->comboUnlistedDevices, QOverload<int>::of(&QComboBox::activated), this, &UnlistedDevicesSetting::changed);
}

UnlistedDevicesSetting::~UnlistedDevicesSetting() = default;

void UnlistedDevicesSetting::load()
{
    QString problem;
    m_stored = UnlistedDevicesClient::setting(&problem);
    // Unknown: nothing may be switched on a guess. Said as the device-control state's
    // failure is, in the log, and on the choice itself.
    ui->comboUnlistedDevices->setEnabled(!m_stored.isEmpty());
    if (m_stored.isEmpty()) {
        qCWarning(DEVICERULES_KCM_MODEL) << "Reading the setting for unlisted devices failed:" << problem;
        ui->comboUnlistedDevices->setToolTip(i18nd(Utils::TranslationDomain, "The setting could not be read: %1", problem));
        return;
    }
    showSetting(m_stored);
}

bool UnlistedDevicesSetting::isChanged() const
{
    return !m_stored.isEmpty() && chosen() != m_stored;
}

bool UnlistedDevicesSetting::apply()
{
    if (!isChanged()) {
        return true;
    }
    const QString wanted = chosen();
    QStringList keep;
    if (m_stored == UnlistedDevicesClient::Allow) {
        QList<UnlistedDevicesClient::ConnectedDevice> devices;
        QString problem;
        if (!UnlistedDevicesClient::connected(&devices, &problem)) {
            Q_EMIT error(i18nd(Utils::TranslationDomain, "Failed to list the devices connected now"), problem);
            return false;
        }
        if (!devices.isEmpty()) {
            KeepConnectedDialog dialog(devices, this);
            if (dialog.exec() != QDialog::Accepted) {
                return false;
            }
            keep = dialog.keep();
        }
    }
    // Keeping devices out can keep out the desktop's own keyboard or screen: such a switch
    // waits for the user's confirmation and is undone without it.
    const bool confirm = wanted != UnlistedDevicesClient::Allow;
    QElapsedTimer switched;
    switched.start();
    const KAuthRunner::Result result = UnlistedDevicesClient::apply(wanted, keep, confirm ? Protocol::ConfirmWithinSeconds : 0);
    if (result.errorCode != 0) {
        Q_EMIT error(i18nd(Utils::TranslationDomain, "Failed to change the setting for devices that no record lists"), KAuthRunner::failureDetails(result));
        return false;
    }
    m_stored = wanted;
    const QString notices = result.data.value(Protocol::CommitNotices).toString();
    const QString problems = result.data.value(Protocol::CommitProblems).toString();
    if (!notices.isEmpty() || !problems.isEmpty()) {
        Q_EMIT commitReport(notices, problems);
    }
    if (confirm) {
        const SwitchConfirmation::Outcome outcome
            = SwitchConfirmation::ask(SwitchConfirmation::Switch::UnlistedDevices, SwitchConfirmation::secondsLeft(result.data, switched), this);
        if (outcome.result != SwitchConfirmation::Outcome::Kept) {
            // What is in force now: the previous setting, or this one until its deadline.
            load();
            Q_EMIT switchOutcome(outcome);
        }
    }
    return true;
}

void UnlistedDevicesSetting::reset()
{
    if (!m_stored.isEmpty()) {
        showSetting(m_stored);
    }
}

QString UnlistedDevicesSetting::chosen() const
{
    return ui->comboUnlistedDevices->currentData().toString();
}

void UnlistedDevicesSetting::showSetting(const QString &setting)
{
    ui->comboUnlistedDevices->setCurrentIndex(ui->comboUnlistedDevices->findData(setting));
}
