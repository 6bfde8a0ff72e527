// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "authorizationwatchdog_testing.h"
#include "authorizationwatchdog_p.h"

void AuthorizationWatchdogTesting::setCheckFailed(const std::function<bool()> &failed)
{
    AuthorizationWatchdogInternal::checkFailed().set(failed);
}

void AuthorizationWatchdogTesting::setEndCheck(const std::function<void()> &end)
{
    AuthorizationWatchdogInternal::endCheck().set(end);
}

void AuthorizationWatchdogTesting::reset()
{
    AuthorizationWatchdogInternal::checkFailed().set(AuthorizationWatchdogInternal::polkitFailed);
    AuthorizationWatchdogInternal::endCheck().set(AuthorizationWatchdogInternal::refuseCheck);
}
