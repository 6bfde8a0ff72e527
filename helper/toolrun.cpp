// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "toolrun.h"
#include "devicerules_helper_debug.h"
#include "helpertools.h"

#include <QProcess>

// Runs one program to its end inside the constructor, so that the accessors only report a run that
// is already over. Success, a failed start and a timeout all leave the constructor normally;
// callers tell them apart by started() and finished() and should look at exitedNormally() before
// exitCode().
ToolRun::ToolRun(const QString &program, const QStringList &arguments, QIODevice::OpenMode mode, Waits waits)
    : m_process(std::make_unique<QProcess>())
{
    const int timeout = HelperTools::toolTimeoutMs();
    m_process->setProgram(program);
    m_process->setArguments(arguments);
    m_process->start(mode);
    // The tools read nothing; a closed input keeps one that tries from waiting.
    m_process->closeWriteChannel();
    if (waits == Waits::StartThenFinish) {
        m_started = m_process->waitForStarted(timeout);
        // Each wait gets the full limit: with 5000 ms a slow start and a slow run may together
        // take nearly 10 seconds.
        m_finished = m_started && m_process->waitForFinished(timeout);
    } else {
        m_finished = m_process->waitForFinished(timeout);
        // An unfinished wait means a timeout or a failed start, and the process error tells which.
        m_started = m_finished || m_process->error() != QProcess::FailedToStart;
    }
    // Read now: killing the process below replaces its error with "Process crashed".
    m_errorString = m_process->errorString();
    if (!m_finished) {
        qCWarning(DEVICERULES_HELPER) << "Tool" << program << arguments << (m_started ? "did not finish:" : "did not start:") << m_errorString;
        m_process->kill();
        m_process->waitForFinished(timeout);
    }
}

ToolRun::~ToolRun()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(HelperTools::toolTimeoutMs());
    }
}

bool ToolRun::started() const
{
    return m_started;
}

bool ToolRun::finished() const
{
    return m_finished;
}

bool ToolRun::exitedNormally() const
{
    return m_finished && m_process->exitStatus() == QProcess::NormalExit;
}

int ToolRun::exitCode() const
{
    return m_process->exitCode();
}

QString ToolRun::errorString() const
{
    return m_errorString;
}

namespace {
QByteArray upToNul(QByteArray text)
{
    const int nul = text.indexOf('\0');
    if (nul >= 0) {
        text.truncate(nul);
    }
    return text;
}
} // namespace

QByteArray ToolRun::standardError() const
{
    return upToNul(m_process->readAllStandardError());
}

QByteArray ToolRun::standardOutput() const
{
    return upToNul(m_process->readAllStandardOutput());
}
