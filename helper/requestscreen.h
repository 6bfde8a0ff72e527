// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "kauthinternals.h"

#include <QByteArray>
#include <QDBusAbstractAdaptor>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>

// Answers the requests that polkit refuses before KAuth sees them, so that they never keep
// the helper busy.
//
// KAuth handles one request at a time and checks it in a nested event loop, in which every
// request that arrives meanwhile is dropped as "busy" and never answered: each refused
// request, however hopeless, cost whoever else asked in the same few milliseconds their
// request. The screen takes over KAuth's bus interface, on the same object and under the
// same interface name (QtDBus then calls it and sends the interface's signals through it),
// and asks polkit first without interaction, which blocks instead of running the event loop,
// so nothing is dropped meanwhile:
// - a caller whom polkit refuses outright gets KAuth's own refusal (its "started" and
//   "performed" signals and reply), or KAuth's "busy" while KAuth handles another request, as
//   KAuth would have answered it;
// - a caller that has left the bus is answered as refused, without a signal, since nobody
//   waits for it;
// - every other request goes to KAuth unchanged, which checks it again, with interaction.
// The screen never lets anything through that KAuth would refuse: what it does not refuse,
// KAuth decides.
//
// KAuth's idle timer is stopped while the screen asks polkit. KAuth runs the event loop once
// before it stops the timer itself; had the timer come due during the screen's wait, it would
// fire there and quit the application, and every event loop started after that returns at
// once, KAuth's authorization check included: the request would be refused without polkit's
// answer, and the helper would exit.
class RequestScreen : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", DEVICERULES_KAUTH_INTERFACE)
    Q_CLASSINFO("D-Bus Introspection", DEVICERULES_KAUTH_INTROSPECTION)

public:
    // Puts a screen in front of the bus interface that KAuth's helperMain has registered on
    // the system bus; does nothing when there is none (as in the unit tests) or it is screened
    // already. idleTimer is KAuth's idle timer, as helperMain hands it to the responder.
    static void install(QTimer *idleTimer);

Q_SIGNALS:
    // KAuth's signal, relayed from KAuth's object: the adaptor that takes over the interface
    // also takes over sending its signals.
    void remoteSignal(int type, const QString &action, const QByteArray &blob);

public Q_SLOTS:
    QByteArray performAction(const QString &action, const QByteArray &callerID, const QVariantMap &details, const QByteArray &arguments);
    Q_NOREPLY void stopAction(const QString &action);

private Q_SLOTS:
    void followKAuth(int type, const QString &action, const QByteArray &blob);

private:
    RequestScreen(QObject *kauthInterface, QObject *kauthAdaptor, QTimer *idleTimer);

    // Polkit refuses the caller outright; false whenever KAuth should decide.
    bool refusedOutright(const QString &sender, const QString &action, const QVariantMap &details, bool *senderGone);
    QByteArray screenOrForward(const QString &action, const QByteArray &callerID, const QVariantMap &details, const QByteArray &arguments);
    void emitRemoteSignal(int type, const QString &action, const QByteArray &blob);

    QObject *m_kauthInterface;
    QPointer<QObject> m_kauthAdaptor;
    QPointer<QTimer> m_idleTimer;
    // KAuth is handling a request, from its "started" to its "performed" signal.
    bool m_kauthBusy = false;
};
