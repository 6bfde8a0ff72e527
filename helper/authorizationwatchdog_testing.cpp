// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "authorizationwatchdog_testing.h"
#include "authorizationwatchdog.h"
#include "authorizationwatchdog_p.h"

void AuthorizationWatchdogTesting::setBoundMs(int ms)
{
    AuthorizationWatchdogInternal::boundMs().set(ms);
}

void AuthorizationWatchdogTesting::setEndProcess(const std::function<void()> &end)
{
    AuthorizationWatchdogInternal::endProcess().set(end);
}

void AuthorizationWatchdogTesting::reset()
{
    AuthorizationWatchdogInternal::boundMs().set(AuthorizationWatchdog::BoundMs);
    AuthorizationWatchdogInternal::endProcess().set(AuthorizationWatchdogInternal::exitProcess);
}
