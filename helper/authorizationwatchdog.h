// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

// Ends KAuth's authorization check of a request when polkit has failed it without an answer.
//
// KAuth checks each request with polkit inside a nested event loop before it calls a slot,
// and leaves that loop only on polkit's answer. When the check fails instead (its sender
// has left the bus before polkit could look it up, for example), no answer ever comes: the
// helper would serve nobody else and, as its idle timer is stopped, never quit. Such a check
// is answered as refused at once, and KAuth goes on with the next request.
//
// A check that is still open is left alone however long it takes: polkit may be waiting for
// a person to type a password. Nothing here ends the process, so no request that waits
// behind a check is lost.
//
// KAuth stops its idle timer for exactly as long as it handles a request; while that timer
// is stopped and no slot runs, the request is in its authorization check.
class AuthorizationWatchdog : public QObject
{
    Q_OBJECT

public:
    explicit AuthorizationWatchdog(QObject *parent = nullptr);
    ~AuthorizationWatchdog() override;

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
    // Before the event loop waits, also the nested one of a check: a failed check is seen as
    // soon as polkit's failure has been handled.
    QMetaObject::Connection m_beforeWait;
    // A backstop for an event loop that would not report its waits.
    QTimer m_poll;
    int m_slotDepth = 0;
};
