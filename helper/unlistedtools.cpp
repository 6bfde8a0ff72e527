// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "unlistedtools.h"

#include "abstracttask.h"
#include "devicerules_helper_debug.h"
#include "helpertools.h"
#include "protocol.h"
#include "switchconfirmtools.h"
#include "toolrun.h"

#include <QElapsedTimer>
#include <QStringList>

namespace {

void failed(KAuth::ActionReply &reply, const ToolRun &run, const char *what)
{
    if (run.exitedNormally()) {
        qCWarning(DEVICERULES_HELPER) << what << "failed with exit code" << run.exitCode();
    }
    reply = KAuth::ActionReply::HelperErrorReply();
    reply.setErrorDescription(QString::fromUtf8(run.standardError()));
}

void refuse(KAuth::ActionReply &reply)
{
    reply = KAuth::ActionReply::HelperErrorReply();
    reply.setErrorDescription(AbstractTask::invalidValuesText());
}

// A path the tool lists: under /sys/devices, no "..", nothing but printable ASCII.
bool isDevicePath(const QString &path)
{
    if (!path.startsWith(QLatin1String("/sys/devices/")) || path.contains(QLatin1String("/../")) || path.endsWith(QLatin1String("/.."))) {
        return false;
    }
    for (const QChar c : path) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7e) {
            return false;
        }
    }
    return true;
}

} // namespace

void UnlistedTools::readSetting(KAuth::ActionReply &reply)
{
    const ToolRun run(HelperTools::adminToolPath(), {QStringLiteral("unlisted")}, HelperTools::toolTimeoutMs());
    const QString word = QString::fromUtf8(run.standardOutput()).trimmed();
    if (!run.exitedNormally() || run.exitCode() != 0 || (word != QLatin1String("allow") && word != QLatin1String("storage") && word != QLatin1String("usb"))) {
        failed(reply, run, "Reading the setting for unlisted devices");
        return;
    }
    reply.addData(Protocol::UnlistedDevices, word);
}

void UnlistedTools::listConnected(KAuth::ActionReply &reply)
{
    const ToolRun run(
        HelperTools::adminToolPath(), {QStringLiteral("unlisted"), QStringLiteral("--list-connected"), QStringLiteral("--json")}, HelperTools::toolTimeoutMs());
    if (!run.exitedNormally() || run.exitCode() != 0) {
        failed(reply, run, "Listing the unlisted devices");
        return;
    }
    reply.addData(Protocol::UnlistedConnected, QString::fromUtf8(run.standardOutput()));
}

void UnlistedTools::writeSetting(KAuth::ActionReply &reply, const QVariant &value, const QVariant &keep, const QVariant &confirmWithin)
{
    const QString word = value.userType() == QMetaType::QString ? value.toString() : QString();
    if (word != QLatin1String("allow") && word != QLatin1String("storage") && word != QLatin1String("usb")) {
        refuse(reply);
        return;
    }
    QStringList arguments{QStringLiteral("unlisted"), word};
    if (keep.isValid()) {
        if (keep.userType() != QMetaType::QStringList) {
            refuse(reply);
            return;
        }
        const QStringList paths = keep.toStringList();
        for (const QString &path : paths) {
            if (!isDevicePath(path)) {
                refuse(reply);
                return;
            }
        }
        if (!paths.isEmpty()) {
            arguments << QStringLiteral("--keep-connected");
            for (const QString &path : paths) {
                arguments << QStringLiteral("--only") << path;
            }
        }
    }
    // Only a setting that keeps devices out waits for a confirmation.
    if (confirmWithin.isValid() && (word == QLatin1String("allow") || !SwitchConfirmTools::confirmWithinArguments(confirmWithin, &arguments))) {
        refuse(reply);
        return;
    }
    QElapsedTimer started;
    started.start();
    const ToolRun run(HelperTools::adminToolPath(), arguments, HelperTools::toolTimeoutMs());
    if (run.exitedNormally() && run.exitCode() == 0) {
        HelperTools::addCommitReport(reply, SwitchConfirmTools::commitNotices(run.standardOutput()), QString::fromLocal8Bit(run.standardError()).trimmed());
        if (confirmWithin.isValid()) {
            SwitchConfirmTools::addTimeLeft(reply, confirmWithin.toInt(), started.elapsed());
        }
        return;
    }
    failed(reply, run, "Switching the setting for unlisted devices");
}
