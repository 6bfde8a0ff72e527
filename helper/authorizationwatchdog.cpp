// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "authorizationwatchdog.h"
#include "authorizationwatchdog_p.h"
#include "devicerules_helper_debug.h"

#include <PolkitQt1/Authority>

#include <QAbstractEventDispatcher>

bool AuthorizationWatchdogInternal::polkitFailed()
{
    // KAuth's polkit backend waits for checkAuthorizationFinished alone, which Polkit-Qt
    // never emits for a failed check: it only keeps the error, until KAuth clears it after
    // its loop.
    return PolkitQt1::Authority::instance()->hasError();
}

void AuthorizationWatchdogInternal::refuseCheck()
{
    PolkitQt1::Authority *authority = PolkitQt1::Authority::instance();
    qCWarning(DEVICERULES_HELPER).nospace() << "The authorization check of a request failed without an answer (" << authority->errorDetails()
                                            << "); it is answered as refused";
    // The failed check has no answer left to come, so this "no" cannot be taken for the
    // answer of another request's check.
    Q_EMIT authority->checkAuthorizationFinished(PolkitQt1::Authority::No);
}

TestHook<std::function<bool()>> &AuthorizationWatchdogInternal::checkFailed()
{
    static TestHook<std::function<bool()>> failed(polkitFailed);
    return failed;
}

TestHook<std::function<void()>> &AuthorizationWatchdogInternal::endCheck()
{
    static TestHook<std::function<void()>> end(refuseCheck);
    return end;
}

AuthorizationWatchdog::AuthorizationWatchdog(QObject *parent)
    : QObject(parent)
{
    connect(&m_poll, &QTimer::timeout, this, &AuthorizationWatchdog::check);
}

AuthorizationWatchdog::~AuthorizationWatchdog()
{
    disconnect(m_beforeWait);
}

void AuthorizationWatchdog::watch(QTimer *idleTimer)
{
    m_idleTimer = idleTimer;
    disconnect(m_beforeWait);
    if (!idleTimer) {
        m_poll.stop();
        return;
    }
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance()) {
        m_beforeWait = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &AuthorizationWatchdog::check);
    }
    m_poll.start(500);
}

void AuthorizationWatchdog::check()
{
    const bool inCheck = m_idleTimer && !m_idleTimer->isActive() && m_slotDepth == 0;
    // KAuth clears the error as soon as it has left the loop, so a check is ended once.
    if (inCheck && AuthorizationWatchdogInternal::checkFailed().get()()) {
        AuthorizationWatchdogInternal::endCheck().get()();
    }
}

AuthorizationWatchdog::SlotScope::SlotScope(AuthorizationWatchdog &watchdog)
    : m_watchdog(watchdog)
{
    ++m_watchdog.m_slotDepth;
}

AuthorizationWatchdog::SlotScope::~SlotScope()
{
    --m_watchdog.m_slotDepth;
}
