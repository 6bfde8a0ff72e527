// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "authorizationwatchdog.h"
#include "authorizationwatchdog_p.h"
#include "devicerules_helper_debug.h"

#include <algorithm>
#include <cstdlib>

#include <unistd.h>

TestHook<int> &AuthorizationWatchdogInternal::boundMs()
{
    static TestHook<int> bound(AuthorizationWatchdog::BoundMs);
    return bound;
}

void AuthorizationWatchdogInternal::exitProcess()
{
    // _exit(): the wedged check sits in a nested event loop deep in KAuth, from which no
    // orderly quit returns, and nothing of the helper needs to be saved.
    _exit(EXIT_FAILURE);
}

TestHook<std::function<void()>> &AuthorizationWatchdogInternal::endProcess()
{
    static TestHook<std::function<void()>> end(exitProcess);
    return end;
}

AuthorizationWatchdog::AuthorizationWatchdog(QObject *parent)
    : QObject(parent)
{
    connect(&m_poll, &QTimer::timeout, this, &AuthorizationWatchdog::check);
}

void AuthorizationWatchdog::watch(QTimer *idleTimer)
{
    m_idleTimer = idleTimer;
    m_checkSince.invalidate();
    if (!idleTimer) {
        m_poll.stop();
        return;
    }
    // The nested loop of the check runs timers, so polling sees the wedge; a second's
    // lateness does not matter against the bound.
    m_poll.start(std::clamp(AuthorizationWatchdogInternal::boundMs().get() / 4, 1, 1000));
}

void AuthorizationWatchdog::check()
{
    const bool inCheck = m_idleTimer && !m_idleTimer->isActive() && m_slotDepth == 0;
    if (!inCheck) {
        m_checkSince.invalidate();
        return;
    }
    if (!m_checkSince.isValid()) {
        m_checkSince.start();
        return;
    }
    const int bound = AuthorizationWatchdogInternal::boundMs().get();
    if (m_checkSince.elapsed() < bound) {
        return;
    }
    qCCritical(DEVICERULES_HELPER).nospace() << "The authorization check of a request has not come back within " << bound
                                             << " ms (its sender has probably left the bus); ending the helper so that the bus starts a fresh one";
    m_poll.stop();
    AuthorizationWatchdogInternal::endProcess().get()();
}

AuthorizationWatchdog::SlotScope::SlotScope(AuthorizationWatchdog &watchdog)
    : m_watchdog(watchdog)
{
    ++m_watchdog.m_slotDepth;
}

AuthorizationWatchdog::SlotScope::~SlotScope()
{
    --m_watchdog.m_slotDepth;
    m_watchdog.m_checkSince.invalidate();
}
