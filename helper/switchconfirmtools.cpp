// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "switchconfirmtools.h"

#include "abstracttask.h"
#include "devicerules_helper_debug.h"
#include "helpertools.h"
#include "protocol.h"
#include "toolrun.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

// The administration tool's exit codes for a confirmation.
constexpr int ToolUndone = 10;
constexpr int ToolNotPending = 11;

void refuse(KAuth::ActionReply &reply)
{
    reply = KAuth::ActionReply::HelperErrorReply();
    reply.setErrorDescription(AbstractTask::invalidValuesText());
}

void failed(KAuth::ActionReply &reply, const ToolRun &run, const char *what)
{
    if (run.exitedNormally()) {
        qCWarning(DEVICERULES_HELPER) << what << "failed with exit code" << run.exitCode();
    }
    reply = KAuth::ActionReply::HelperErrorReply();
    reply.setErrorDescription(QString::fromUtf8(run.standardError()));
}

// "state" or "unlisted" for the switch a request names; empty for anything else.
QString commandFor(const QVariant &which)
{
    if (which.userType() != QMetaType::QString) {
        return QString();
    }
    if (which.toString() == Protocol::SwitchDeviceControl) {
        return QStringLiteral("state");
    }
    if (which.toString() == Protocol::SwitchUnlistedDevices) {
        return QStringLiteral("unlisted");
    }
    return QString();
}

void enableWithin(KAuth::ActionReply &reply, const QVariant &seconds)
{
    QStringList arguments{QStringLiteral("state"), QStringLiteral("enable")};
    if (!seconds.isValid() || !SwitchConfirmTools::confirmWithinArguments(seconds, &arguments)) {
        refuse(reply);
        return;
    }
    QElapsedTimer started;
    started.start();
    const ToolRun run(HelperTools::adminToolPath(), arguments, HelperTools::toolTimeoutMs());
    if (run.exitedNormally() && run.exitCode() == 0) {
        HelperTools::addCommitReport(reply, SwitchConfirmTools::commitNotices(run.standardOutput()), QString::fromLocal8Bit(run.standardError()).trimmed());
        SwitchConfirmTools::addTimeLeft(reply, seconds.toInt(), started.elapsed());
        return;
    }
    failed(reply, run, "Switching device control on until confirmed");
}

void confirm(KAuth::ActionReply &reply, const QString &command)
{
    const ToolRun run(HelperTools::adminToolPath(), {command, QStringLiteral("confirm")}, HelperTools::toolTimeoutMs());
    if (run.exitedNormally() && (run.exitCode() == 0 || run.exitCode() == ToolUndone)) {
        reply.addData(Protocol::SwitchKept, run.exitCode() == 0);
        return;
    }
    failed(reply, run, "Confirming a switch");
}

void revert(KAuth::ActionReply &reply, const QString &command)
{
    const ToolRun run(HelperTools::adminToolPath(), {command, QStringLiteral("revert")}, HelperTools::toolTimeoutMs());
    // Nothing waiting: the tool undid it at its deadline, or another switch took its place.
    if (run.exitedNormally() && (run.exitCode() == 0 || run.exitCode() == ToolNotPending)) {
        return;
    }
    failed(reply, run, "Reverting a switch");
}

} // namespace

bool SwitchConfirmTools::handles(const QVariantMap &args)
{
    return args.contains(Protocol::EnableDeviceControlWithin) || args.contains(Protocol::ConfirmSwitch) || args.contains(Protocol::RevertSwitch);
}

void SwitchConfirmTools::answer(KAuth::ActionReply &reply, const QVariantMap &args)
{
    if (args.contains(Protocol::EnableDeviceControlWithin)) {
        enableWithin(reply, args.value(Protocol::EnableDeviceControlWithin));
        return;
    }
    const bool confirming = args.contains(Protocol::ConfirmSwitch);
    const QString command = commandFor(args.value(confirming ? Protocol::ConfirmSwitch : Protocol::RevertSwitch));
    if (command.isEmpty()) {
        refuse(reply);
        return;
    }
    if (confirming) {
        confirm(reply, command);
    } else {
        revert(reply, command);
    }
}

bool SwitchConfirmTools::confirmWithinArguments(const QVariant &seconds, QStringList *arguments)
{
    if (!seconds.isValid()) {
        return true;
    }
    // An int only: text or a double could carry words or a fraction to the tool.
    if (seconds.userType() != QMetaType::Int || seconds.toInt() < 1 || seconds.toInt() > Protocol::ConfirmWithinMaxSeconds) {
        return false;
    }
    *arguments << QStringLiteral("--confirm-within") << QString::number(seconds.toInt());
    return true;
}

void SwitchConfirmTools::addTimeLeft(KAuth::ActionReply &reply, int seconds, qint64 msSinceToolStarted)
{
    // The tool's deadline is at least seconds after it started.
    reply.addData(Protocol::ConfirmMsLeft, int(qMax<qint64>(0, qint64(seconds) * 1000 - msSinceToolStarted)));
}

QString SwitchConfirmTools::commitNotices(const QByteArray &standardOutput)
{
    QStringList lines = QString::fromLocal8Bit(standardOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // vexa-adm ends a switch that waits for its confirmation with "... switched; confirm within N seconds ...".
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const QString &line) { return line.contains(QLatin1String(" switched; confirm within ")); }),
        lines.end());
    return lines.join(QLatin1Char('\n')).trimmed();
}
