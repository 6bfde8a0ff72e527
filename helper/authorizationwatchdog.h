// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

// Ends the helper when KAuth's authorization check of a request does not come back.
//
// KAuth checks each request with polkit inside a nested event loop before it calls a slot.
// When the sender has left the bus before polkit answers, that check never ends: the
// helper serves nobody else and, as its idle timer is stopped, never quits. For an
// authorized caller the check answers at once (any password prompt happens in the caller's
// process before the request is sent), so a check still open after the bound is a wedge;
// the helper then ends itself and the bus starts a fresh one for the next request.
//
// KAuth stops its idle timer for exactly as long as it handles a request; while that timer
// is stopped and no slot runs, the request is in its authorization check. Work inside a
// slot is bounded by the slot's own tool limits and is not watched.
class AuthorizationWatchdog : public QObject
{
    Q_OBJECT

public:
    // Short, since a request that reaches the wedged helper in the meantime is lost.
    static constexpr int BoundMs = 20000;
    // The property under which KAuth's helperMain hands the responder its idle timer.
    static constexpr const char IdleTimerProperty[] = "__KAuth_Helper_Shutdown_Timer";

    explicit AuthorizationWatchdog(QObject *parent = nullptr);

    // Starts watching KAuth's idle timer; nullptr stops watching.
    void watch(QTimer *idleTimer);

    // Held while a slot runs.
    class SlotScope
    {
    public:
        explicit SlotScope(AuthorizationWatchdog &watchdog);
        ~SlotScope();
        SlotScope(const SlotScope &) = delete;
        SlotScope &operator=(const SlotScope &) = delete;

    private:
        AuthorizationWatchdog &m_watchdog;
    };

private:
    void check();

    QPointer<QTimer> m_idleTimer;
    QTimer m_poll;
    // Valid while a request is in its authorization check.
    QElapsedTimer m_checkSince;
    int m_slotDepth = 0;
};
