// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "kauthrunner.h"
#include "kauthrunner_testing.h"

#include <KAuth/Action>
#include <KAuth/ExecuteJob>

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
