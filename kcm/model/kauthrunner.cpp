// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "kauthrunner.h"
#include "kauthrunner_testing.h"

#include "protocol.h"
#include "utils.h"

#include <KAuth/Action>
#include <KAuth/ExecuteJob>
#include <KLocalizedString>

#include <clocale>

namespace {
KAuth::Action helperAction(const QString &name)
{
    KAuth::Action action(name);
    action.setHelperId(QString::fromLatin1(Utils::HelperId));
    // The D-Bus default (about 25 s) is shorter than the helper's own limits: a request
    // would be reported failed while the helper still works on it.
    action.setTimeout(Protocol::RequestTimeoutMs);
    return action;
}
} // namespace

static KAuthRunnerTesting::Executor &testExecutor()
{
    static KAuthRunnerTesting::Executor executor;
    return executor;
}

void KAuthRunnerTesting::setExecutor(const Executor &executor)
{
    testExecutor() = executor;
}

void KAuthRunnerTesting::resetExecutor()
{
    testExecutor() = Executor();
}

KAuth::Action KAuthRunner::changeAction()
{
    return helperAction(Utils::changeActionName());
}

KAuth::Action KAuthRunner::accessAction()
{
    return helperAction(Utils::accessActionName());
}

void KAuthRunner::addLocaleArgs(KAuth::Action &action)
{
    action.addArgument(Protocol::Languages, KLocalizedString::languages());
    action.addArgument(Protocol::LcMessages, QString::fromLocal8Bit(std::setlocale(LC_MESSAGES, nullptr)));
}

KAuthRunner::Result KAuthRunner::execute(KAuth::Action &action)
{
    if (const KAuthRunnerTesting::Executor &executor = testExecutor()) {
        return executor(action);
    }

    Result result;
    KAuth::ExecuteJob *job = action.execute();
    // Read the outcome before the job goes away; exec() would otherwise schedule a deferred
    // delete that may never run in a caller without an event loop.
    job->setAutoDelete(false);
    job->exec();
    result.errorCode = job->error();
    result.errorText = job->errorText();
    result.data = job->data();
    delete job;
    return result;
}
