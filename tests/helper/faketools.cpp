// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "faketools.h"
#include "helpertools_testing.h"

#include <QFile>

#include <cstdio>

// Replaces the helper's platform tools with generated shell scripts whose outcome a test selects
// by a behaviour string. Construction redirects the tool paths and time limit, writeTool()
// installs a script, and runs() reads back the log the scripts append to. The redirection is
// shared rather than kept per object, and destroying any instance resets it, so instances should
// not overlap.
const QString FakeTools::AdminTool = QStringLiteral("admin");
const QString FakeTools::MacTool = QStringLiteral("mac");

FakeTools::FakeTools()
    : m_dir(std::make_unique<QTemporaryDir>())
{
    // Returns before the paths are redirected, so callers must check isValid() before they run
    // anything.
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return;
    }
    HelperToolsTesting::setToolPaths(toolPath(AdminTool), toolPath(MacTool));
    HelperToolsTesting::setToolTimeoutMs(TimeoutMs);
}

FakeTools::~FakeTools()
{
    HelperToolsTesting::reset();
}

bool FakeTools::isValid() const
{
    // A failed writeTool() also sets the error and nothing clears it, so the object stays invalid
    // afterwards.
    return m_error.isEmpty();
}

QString FakeTools::error() const
{
    return m_error;
}

void FakeTools::setError(const QString &error)
{
    m_error = error;
}

QString FakeTools::filePath(const QString &name) const
{
    return m_dir->filePath(name);
}

QString FakeTools::toolPath(const QString &tool) const
{
    return filePath(tool);
}

bool FakeTools::writeTool(const QString &tool, const QString &behaviour)
{
    const QString kind = behaviour.section(QLatin1Char(':'), 0, 0);
    if (kind == QLatin1String("missing")) {
        QFile::remove(toolPath(tool));
        return true;
    }
    QString action;
    QString stderrText;
    QString stdoutText;
    if (kind == QLatin1String("report")) {
        action = QStringLiteral("exit 0");
        const QString texts = behaviour.section(QLatin1Char(':'), 1);
        stdoutText = texts.section(QLatin1Char('|'), 0, 0);
        stderrText = texts.section(QLatin1Char('|'), 1);
    } else if (kind == QLatin1String("exit")) {
        action = QStringLiteral("exit %1").arg(behaviour.section(QLatin1Char(':'), 1, 1).toInt());
        stderrText = behaviour.section(QLatin1Char(':'), 2);
    } else if (kind == QLatin1String("kill")) {
        action = QStringLiteral("kill -KILL $$");
        stderrText = behaviour.section(QLatin1Char(':'), 1);
    } else if (kind == QLatin1String("hang")) {
        action = QStringLiteral("exec sleep 600");
        stderrText = behaviour.section(QLatin1Char(':'), 1);
    } else {
        m_error = QStringLiteral("unknown fake tool behaviour ") + behaviour;
        return false;
    }
    // printf's format keeps escapes such as \000 in the stderr text working.
    const QString script = QStringLiteral("#!/bin/sh\n"
                                          "printf '%s %s\\n' '%1' \"$*\" >> '%2'\n"
                                          "printf '%3' >&2\n"
                                          "printf '%4'\n"
                                          "%5\n")
                               .arg(tool, filePath(QStringLiteral("runs.log")), stderrText, stdoutText, action);
    // A new file each time: rewriting a script in place could hit one still being executed.
    const QString path = toolPath(tool);
    const QString temporary = path + QStringLiteral(".new");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(script.toUtf8()) < 0) {
        m_error = file.errorString();
        return false;
    }
    file.close();
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        m_error = file.errorString();
        return false;
    }
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        m_error = QStringLiteral("cannot install ") + path;
        return false;
    }
    return true;
}

QStringList FakeTools::runs() const
{
    QFile file(filePath(QStringLiteral("runs.log")));
    if (!file.open(QIODevice::ReadOnly)) {
        // The first run creates the log, so a missing file means that nothing has run.
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void FakeTools::clearRuns()
{
    QFile::remove(filePath(QStringLiteral("runs.log")));
}
