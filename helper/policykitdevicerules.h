// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <KAuth/ActionReply>

#include "authorizationwatchdog.h"

#include <QObject>
#include <QVariantMap>

using KAuth::ActionReply;

// The responder that KAuth invokes, as root, for the helper's two actions.
// The slots are found by the last component of the action name, and KAuth
// invokes them with the return type named "ActionReply": keep both spellings.
class PolicyKitDeviceRules : public QObject
{
    Q_OBJECT

public:
    explicit PolicyKitDeviceRules(QObject *parent = nullptr);

public Q_SLOTS:
    ActionReply change(const QVariantMap &args);
    ActionReply access(const QVariantMap &args);

protected:
    // Catches KAuth handing over its idle timer, which the watchdog follows.
    bool event(QEvent *event) override;

private:
    // Takes the caller's languages and message locale, so that texts and tool
    // output come back in the user's language.
    void applyLocale(const QVariantMap &args);

    // The reply of answer() to the request without its "request_id", which the reply then
    // carries.
    ActionReply withRequestId(const QVariantMap &args, ActionReply (PolicyKitDeviceRules::*answer)(const QVariantMap &));
    ActionReply answerAccess(const QVariantMap &args);
    ActionReply answerChange(const QVariantMap &args);

    AuthorizationWatchdog m_watchdog;
};
