// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;

// One run of a platform tool, started directly (no shell) with fixed argument words; the
// constructor returns when the run has ended or its time is up (timeoutMs for each wait). The process is killed and
// reaped when the run is left, so a hanging tool never outlives the request.
class ToolRun
{
public:
    enum class Waits {
        // A wait for the start, then one for the end; each up to the time limit.
        StartThenFinish,
        // Only the wait for the end: a tool that cannot start ends that wait at once.
        FinishOnly,
    };

    ToolRun(const QString &program,
        const QStringList &arguments,
        int timeoutMs,
        QIODevice::OpenMode mode = QIODevice::ReadWrite,
        Waits waits = Waits::StartThenFinish);
    ~ToolRun();

    ToolRun(const ToolRun &) = delete;
    ToolRun &operator=(const ToolRun &) = delete;

    bool started() const;
    bool finished() const;
    // Finished in time, not killed by a signal: only then the exit code means anything.
    bool exitedNormally() const;
    int exitCode() const;
    // The process's own description of what went wrong, as QProcess words it.
    QString errorString() const;
    // Everything the tool wrote to standard error, up to its first NUL byte.
    QByteArray standardError() const;
    // The same for standard output.
    QByteArray standardOutput() const;

private:
    std::unique_ptr<QProcess> m_process;
    int m_timeoutMs;
    bool m_started = false;
    bool m_finished = false;
    QString m_errorString;
};
