// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "sandboxcheck.h"

#include <QProcess>

QByteArray SandboxCheck::missing(const QString &sandbox)
{
    QProcess check;
    check.start(QStringLiteral("/bin/sh"), {sandbox, QStringLiteral("--check")});
    QByteArray missing;
    if (!check.waitForFinished(30000) || check.exitStatus() != QProcess::NormalExit || check.exitCode() != 0) {
        missing = check.readAllStandardOutput().trimmed();
        if (missing.isEmpty()) {
            missing = "the sandbox's check did not end: " + check.errorString().toLocal8Bit();
        }
    } else if (QProcess::execute(QStringLiteral("udevadm"), {QStringLiteral("--version")}) != 0) {
        missing = "needs udevadm";
    }
    return missing;
}
