// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <KAuth/ActionReply>

#include <QString>

// The platform tools the helper runs as root. Their paths (where the build installs them)
// and the time limit are compiled in: nothing a request, the environment or a file holds
// can change them.
class HelperTools
{
public:
    static constexpr const char AdminToolPath[] = DEVICERULES_SBINDIR "/vexa-adm";
    static constexpr const char MacToolPath[] = DEVICERULES_SBINDIR "/zelta-mac-control";

    static QString adminToolPath();
    static QString macToolPath();
    // Protocol::ToolTimeoutMs, for starting and, separately, for finishing each tool run.
    static int toolTimeoutMs();

    // True only if the MAC status tool finished in time, normally, with exit code 0.
    static bool isMacEnabled();
    // A reply with "state" (exit 0 on, exit 1 off). A tool that did not finish gives a helper
    // error without description, any other exit one with the tool's error output.
    static KAuth::ActionReply readDeviceControlMode();
    // A success only if the tool switched the mode (with its commit report); otherwise a
    // helper error whose description is the tool's standard error output.
    static KAuth::ActionReply writeDeviceControlMode(bool enable);
    // One answer to a request that asks two things: a failed answer replaces the reply as a
    // whole, one that succeeded adds its data to it.
    static KAuth::ActionReply withAnswer(KAuth::ActionReply reply, const KAuth::ActionReply &answer);
    // Adds what a commit that succeeded wrote on its outputs, under the keys
    // Protocol::CommitNotices and Protocol::CommitProblems; an empty text adds nothing.
    static void addCommitReport(KAuth::ActionReply &reply, const QString &notices, const QString &problems);

    HelperTools() = delete;
};
