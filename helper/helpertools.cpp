// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "helpertools.h"
#include "commitoutput.h"
#include "devicerules_helper_debug.h"
#include "helpertools_p.h"
#include "protocol.h"
#include "toolrun.h"

TestHook<HelperToolsInternal::Overrides> &HelperToolsInternal::overrides()
{
    static TestHook<Overrides> hook;
    return hook;
}

QString HelperTools::adminToolPath()
{
    const QString &path = HelperToolsInternal::overrides().get().adminTool;
    return path.isEmpty() ? QString::fromLatin1(AdminToolPath) : path;
}

QString HelperTools::macToolPath()
{
    const QString &path = HelperToolsInternal::overrides().get().macTool;
    return path.isEmpty() ? QString::fromLatin1(MacToolPath) : path;
}

int HelperTools::toolTimeoutMs()
{
    const int limit = HelperToolsInternal::overrides().get().timeoutMs;
    return limit > 0 ? limit : Protocol::ToolTimeoutMs;
}

bool HelperTools::isMacEnabled()
{
    // One wait, for the end: a tool that cannot start ends it at once, so a wait for the
    // start would only double the longest time a request can take.
    const ToolRun run(macToolPath(), {QStringLiteral("is-enabled")}, toolTimeoutMs(), QIODevice::ReadWrite, ToolRun::Waits::FinishOnly);
    return run.exitedNormally() && run.exitCode() == 0;
}

KAuth::ActionReply HelperTools::readDeviceControlMode()
{
    const ToolRun run(adminToolPath(), {QStringLiteral("state")}, toolTimeoutMs());
    // A tool killed by a signal has no meaningful exit code (it may read as 0),
    // so it is treated like one that did not finish rather than as "on".
    if (!run.exitedNormally()) {
        return KAuth::ActionReply::HelperErrorReply();
    }
    // 0 is on and 1 off; any other exit means the state could not be read (a garbled or
    // unreadable state file), and reporting "off" would hide rules that are still in force.
    if (run.exitCode() != 0 && run.exitCode() != 1) {
        qCWarning(DEVICERULES_HELPER) << "Reading the device-control state failed with exit code" << run.exitCode();
        KAuth::ActionReply reply = KAuth::ActionReply::HelperErrorReply();
        reply.setErrorDescription(QString::fromUtf8(run.standardError()));
        return reply;
    }
    KAuth::ActionReply reply;
    reply.addData(Protocol::State, run.exitCode() == 0);
    return reply;
}

KAuth::ActionReply HelperTools::writeDeviceControlMode(bool enable)
{
    // The summary document names the seat's devices that switching on gives to records.
    const ToolRun run(
        adminToolPath(), {QStringLiteral("state"), enable ? QStringLiteral("enable") : QStringLiteral("disable"), QStringLiteral("--json")}, toolTimeoutMs());
    // Success only when the tool says it switched; anything else left the mode as it
    // was, and the module must not show a mode the system is not in.
    if (run.exitedNormally() && run.exitCode() == 0) {
        // Stored; what the switch's commit could not do is named on its outputs.
        KAuth::ActionReply reply;
        CommitOutput::read(run.standardOutput(), run.standardError()).addTo(reply);
        return reply;
    }
    if (run.exitedNormally()) {
        qCWarning(DEVICERULES_HELPER) << "Switching device control failed with exit code" << run.exitCode();
    }
    KAuth::ActionReply reply = KAuth::ActionReply::HelperErrorReply();
    reply.setErrorDescription(QString::fromUtf8(run.standardError()));
    return reply;
}

KAuth::ActionReply HelperTools::withAnswer(KAuth::ActionReply reply, const KAuth::ActionReply &answer)
{
    if (answer.failed()) {
        return answer;
    }
    const QVariantMap data = answer.data();
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        reply.addData(it.key(), it.value());
    }
    return reply;
}

void HelperTools::addCommitReport(KAuth::ActionReply &reply, const QString &notices, const QString &problems)
{
    if (!notices.isEmpty()) {
        reply.addData(Protocol::CommitNotices, notices);
    }
    if (!problems.isEmpty()) {
        reply.addData(Protocol::CommitProblems, problems);
    }
}
