// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "helpertools.h"
#include "devicerules_helper_debug.h"

#include <QProcess>

#include <memory>

QString HelperTools::s_adminToolOverride;
QString HelperTools::s_macToolOverride;
int HelperTools::s_timeoutOverride = 0;

QString HelperTools::adminToolPath()
{
    return s_adminToolOverride.isEmpty() ? QString::fromLatin1(AdminToolPath) : s_adminToolOverride;
}

QString HelperTools::macToolPath()
{
    return s_macToolOverride.isEmpty() ? QString::fromLatin1(MacToolPath) : s_macToolOverride;
}

int HelperTools::toolTimeoutMs()
{
    return s_timeoutOverride > 0 ? s_timeoutOverride : ToolTimeoutMs;
}

namespace {
// One run of a tool, started directly (no shell) with fixed argument words.
// The process is killed and reaped when the run is left, so a hanging tool
// never outlives the request.
class ToolRun
{
public:
    ToolRun(const QString &program, const QStringList &arguments)
        : m_process(std::make_unique<QProcess>())
    {
        m_process->setProgram(program);
        m_process->setArguments(arguments);
        m_process->start(QIODevice::ReadWrite);
        m_started = m_process->waitForStarted(HelperTools::toolTimeoutMs());
        if (m_started) {
            // The tools read nothing; a closed input keeps one that tries from waiting.
            m_process->closeWriteChannel();
            m_finished = m_process->waitForFinished(HelperTools::toolTimeoutMs());
        }
        if (!m_finished) {
            qCWarning(DEVICERULES_HELPER) << "Tool" << program << arguments << (m_started ? "did not finish:" : "did not start:") << m_process->errorString();
            m_process->kill();
            m_process->waitForFinished(HelperTools::toolTimeoutMs());
        }
    }

    ~ToolRun()
    {
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(HelperTools::toolTimeoutMs());
        }
    }

    ToolRun(const ToolRun &) = delete;
    ToolRun &operator=(const ToolRun &) = delete;

    bool started() const
    {
        return m_started;
    }
    bool finished() const
    {
        return m_finished;
    }
    // Finished in time, not killed by a signal: only then the exit code means anything.
    bool exitedNormally() const
    {
        return m_finished && m_process->exitStatus() == QProcess::NormalExit;
    }
    int exitCode() const
    {
        return m_process->exitCode();
    }
    QString standardErrorText() const
    {
        QByteArray err = m_process->readAllStandardError();
        const int nul = err.indexOf('\0');
        if (nul >= 0) {
            err.truncate(nul);
        }
        return QString::fromUtf8(err);
    }

private:
    std::unique_ptr<QProcess> m_process;
    bool m_started = false;
    bool m_finished = false;
};
} // namespace

bool HelperTools::isMacEnabled()
{
    const ToolRun run(macToolPath(), {QStringLiteral("is-enabled")});
    return run.exitedNormally() && run.exitCode() == 0;
}

void HelperTools::readDeviceControlMode(KAuth::ActionReply &reply)
{
    const ToolRun run(adminToolPath(), {QStringLiteral("state")});
    // A tool killed by a signal has no meaningful exit code (it may read as 0),
    // so it is treated like one that did not finish rather than as "on".
    if (!run.exitedNormally()) {
        reply = KAuth::ActionReply::HelperErrorReply();
        return;
    }
    reply.addData(QStringLiteral("state"), run.exitCode() == 0);
}

void HelperTools::writeDeviceControlMode(KAuth::ActionReply &reply, bool enable)
{
    const ToolRun run(adminToolPath(), {QStringLiteral("state"), enable ? QStringLiteral("enable") : QStringLiteral("disable")});
    // Success only when the tool says it switched; anything else left the mode as it
    // was, and the module must not show a mode the system is not in.
    if (run.exitedNormally() && run.exitCode() == 0) {
        return;
    }
    if (run.exitedNormally()) {
        qCWarning(DEVICERULES_HELPER) << "Switching device control failed with exit code" << run.exitCode();
    }
    const QString errorText = run.standardErrorText();
    reply = KAuth::ActionReply::HelperErrorReply();
    reply.setErrorDescription(errorText);
}
