// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "kauthrunner_testing.h"
#include "protocol.h"

#include <KAuth/Action>

void KAuthRunnerTesting::setExecutor(const Executor &executor)
{
    KAuthRunnerPrivate::executor().set(executor);
}

void KAuthRunnerTesting::resetExecutor()
{
    KAuthRunnerPrivate::executor().set(Executor());
}

KAuthRunner::Result KAuthRunnerTesting::answer(const KAuth::Action &action, KAuthRunner::Result result)
{
    result.data.insert(Protocol::RequestId, action.arguments().value(Protocol::RequestId));
    return result;
}
