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

KAuth::ActionReply failed(const ToolRun &run, const char *what)
{
    if (run.exitedNormally()) {
        qCWarning(DEVICERULES_HELPER) << what << "failed with exit code" << run.exitCode();
    }
    KAuth::ActionReply reply = KAuth::ActionReply::HelperErrorReply();
    reply.setErrorDescription(QString::fromUtf8(run.standardError()));
    return reply;
}

KAuth::ActionReply refused()
{
    KAuth::ActionReply reply = KAuth::ActionReply::HelperErrorReply();
    reply.setErrorDescription(AbstractTask::invalidValuesText());
    return reply;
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

KAuth::ActionReply UnlistedTools::readSetting()
{
    const ToolRun run(HelperTools::adminToolPath(), {QStringLiteral("unlisted")}, HelperTools::toolTimeoutMs());
    const QString word = QString::fromUtf8(run.standardOutput()).trimmed();
    if (!run.exitedNormally() || run.exitCode() != 0 || (word != QLatin1String("allow") && word != QLatin1String("storage") && word != QLatin1String("usb"))) {
        return failed(run, "Reading the setting for unlisted devices");
    }
    KAuth::ActionReply reply;
    reply.addData(Protocol::UnlistedDevices, word);
    return reply;
}

KAuth::ActionReply UnlistedTools::listConnected()
{
    const ToolRun run(
        HelperTools::adminToolPath(), {QStringLiteral("unlisted"), QStringLiteral("--list-connected"), QStringLiteral("--json")}, HelperTools::toolTimeoutMs());
    if (!run.exitedNormally() || run.exitCode() != 0) {
        return failed(run, "Listing the unlisted devices");
    }
    KAuth::ActionReply reply;
    reply.addData(Protocol::UnlistedConnected, QString::fromUtf8(run.standardOutput()));
    return reply;
}

KAuth::ActionReply UnlistedTools::writeSetting(const QVariant &value, const QVariant &keep, const QVariant &confirmWithin)
{
    const QString word = value.userType() == QMetaType::QString ? value.toString() : QString();
    if (word != QLatin1String("allow") && word != QLatin1String("storage") && word != QLatin1String("usb")) {
        return refused();
    }
    QStringList arguments{QStringLiteral("unlisted"), word};
    if (keep.isValid()) {
        if (keep.userType() != QMetaType::QStringList) {
            return refused();
        }
        const QStringList paths = keep.toStringList();
        for (const QString &path : paths) {
            if (!isDevicePath(path)) {
                return refused();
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
        return refused();
    }
    QElapsedTimer started;
    started.start();
    const ToolRun run(HelperTools::adminToolPath(), arguments, HelperTools::toolTimeoutMs());
    if (run.exitedNormally() && run.exitCode() == 0) {
        KAuth::ActionReply reply;
        HelperTools::addCommitReport(reply, SwitchConfirmTools::commitNotices(run.standardOutput()), QString::fromLocal8Bit(run.standardError()).trimmed());
        if (confirmWithin.isValid()) {
            SwitchConfirmTools::addTimeLeft(reply, confirmWithin.toInt(), started.elapsed());
        }
        return reply;
    }
    return failed(run, "Switching the setting for unlisted devices");
}
