// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "authorizationwatchdog_testing.h"
#include "authorizationwatchdog_p.h"

void AuthorizationWatchdogTesting::setCheckFailed(const std::function<bool()> &failed)
{
    AuthorizationWatchdogInternal::checkFailed() = failed;
}

void AuthorizationWatchdogTesting::setEndCheck(const std::function<void()> &end)
{
    AuthorizationWatchdogInternal::endCheck() = end;
}

void AuthorizationWatchdogTesting::reset()
{
    AuthorizationWatchdogInternal::checkFailed() = AuthorizationWatchdogInternal::polkitFailed;
    AuthorizationWatchdogInternal::endCheck() = AuthorizationWatchdogInternal::refuseCheck;
}
