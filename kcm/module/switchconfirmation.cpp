// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "switchconfirmation.h"

#include "devicerules_kcm_model_debug.h"
#include "kauthrunner.h"
#include "protocol.h"
#include "switchconfirmdialog.h"
#include "utils.h"

#include <KAuth/Action>
#include <KLocalizedString>

namespace {

QString question(SwitchConfirmation::Switch which)
{
    if (which == SwitchConfirmation::Switch::DeviceControl) {
        return i18nd(Utils::TranslationDomain,
            "Device connectivity control is now on. Do the keyboard, the mouse, the screen and the sound still work? Keep it on, or it is switched off again.");
    }
    return i18nd(Utils::TranslationDomain,
        "Devices that no record lists are now kept out. Do the keyboard, the mouse, the screen and the sound still work? Keep the setting, or the previous one "
        "comes back.");
}

QString undoneText(SwitchConfirmation::Switch which)
{
    return which == SwitchConfirmation::Switch::DeviceControl
        ? i18nd(Utils::TranslationDomain, "Device connectivity control was switched off again.")
        : i18nd(Utils::TranslationDomain, "The previous setting for devices that no record lists was restored.");
}

KAuthRunner::Result send(const QLatin1String &key, SwitchConfirmation::Switch which)
{
    KAuth::Action action = KAuthRunner::changeAction();
    action.addArgument(key, which == SwitchConfirmation::Switch::DeviceControl ? Protocol::SwitchDeviceControl : Protocol::SwitchUnlistedDevices);
    KAuthRunner::addLocaleArgs(action);
    return KAuthRunner::execute(action);
}

} // namespace

int SwitchConfirmation::secondsLeft(const QVariantMap &reply, const QElapsedTimer &switched)
{
    const qint64 window = qint64(Protocol::ConfirmWithinSeconds) * 1000;
    const QVariant told = reply.value(Protocol::ConfirmMsLeft);
    // Only what the helper can know: never more than the whole window.
    const qint64 left = told.userType() == QMetaType::Int ? qMin<qint64>(told.toInt(), window) : window - switched.elapsed();
    return left > 0 ? int(left / 1000) : 0;
}

SwitchConfirmation::Outcome SwitchConfirmation::ask(Switch which, int secondsLeft, QWidget *parent)
{
    SwitchConfirmDialog dialog(question(which), secondsLeft, parent);
    Outcome outcome;
    if (dialog.exec() == QDialog::Accepted) {
        const KAuthRunner::Result result = send(Protocol::ConfirmSwitch, which);
        if (result.errorCode != 0) {
            qCWarning(DEVICERULES_KCM_MODEL) << "Confirming a switch failed:" << result.errorText;
            outcome.message = i18nd(Utils::TranslationDomain, "The switch could not be confirmed; it is undone when its time runs out.");
            outcome.details = KAuthRunner::failureDetails(result);
            return outcome;
        }
        if (result.data.value(Protocol::SwitchKept).toBool()) {
            outcome.result = Outcome::Kept;
            return outcome;
        }
        outcome.result = Outcome::TooLate;
        outcome.message = i18nd(Utils::TranslationDomain, "The confirmation came too late. %1", undoneText(which));
        return outcome;
    }
    const KAuthRunner::Result result = send(Protocol::RevertSwitch, which);
    if (result.errorCode != 0) {
        qCWarning(DEVICERULES_KCM_MODEL) << "Reverting a switch failed:" << result.errorText;
        outcome.message = i18nd(Utils::TranslationDomain, "The switch could not be reverted now; it is undone when its time runs out.");
        outcome.details = KAuthRunner::failureDetails(result);
        return outcome;
    }
    outcome.result = Outcome::Reverted;
    outcome.message = undoneText(which);
    return outcome;
}
