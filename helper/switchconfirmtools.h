// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <KAuth/ActionReply>

#include <QStringList>
#include <QVariantMap>

// The requests of switches that undo themselves unless confirmed (Protocol's
// EnableDeviceControlWithin, ConfirmSwitch, RevertSwitch), answered by running
// "vexa-adm state|unlisted ..." with fixed words. The undo is the tool's: it happens at the
// deadline whether or not this helper is still running.
class SwitchConfirmTools
{
public:
    // Whether the change request is one of these.
    static bool handles(const QVariantMap &args);
    static void answer(KAuth::ActionReply &reply, const QVariantMap &args);

    // The words "--confirm-within N" for a valid number of seconds, nothing for an absent
    // value; false (and nothing added) for anything else.
    static bool confirmWithinArguments(const QVariant &seconds, QStringList *arguments);
    // What a switch's commit wrote on standard output, without the tool's own line on how
    // to confirm it, which is the caller's to say.
    static QString commitNotices(const QByteArray &standardOutput);
    // Adds Protocol::ConfirmMsLeft: what is left of seconds since the tool was started.
    static void addTimeLeft(KAuth::ActionReply &reply, int seconds, qint64 msSinceToolStarted);

    SwitchConfirmTools() = delete;
};
