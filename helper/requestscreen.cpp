// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "requestscreen.h"
#include "devicerules_helper_debug.h"

#include <KAuth/ActionReply>

#include <PolkitQt1/Authority>
#include <PolkitQt1/Subject>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QMetaClassInfo>
#include <QMetaMethod>

namespace {
using KAuthInternals::ActionPerformedSignal;
using KAuthInternals::ActionStartedSignal;

QObject *kauthAdaptorOf(QObject *kauthInterface)
{
    const auto adaptors = kauthInterface->findChildren<QDBusAbstractAdaptor *>(QString(), Qt::FindDirectChildrenOnly);
    for (QDBusAbstractAdaptor *adaptor : adaptors) {
        const QMetaObject *meta = adaptor->metaObject();
        const int info = meta->indexOfClassInfo("D-Bus Interface");
        if (!qobject_cast<RequestScreen *>(adaptor) && info >= 0 && qstrcmp(meta->classInfo(info).value(), KAuthInternals::InterfaceName) == 0) {
            return adaptor;
        }
    }
    return nullptr;
}
} // namespace

void RequestScreen::install(QTimer *idleTimer)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return;
    }
    QObject *kauthInterface = bus.objectRegisteredAt(QLatin1String(KAuthInternals::ObjectPath));
    if (!kauthInterface || kauthInterface->findChild<RequestScreen *>(QString(), Qt::FindDirectChildrenOnly)) {
        return;
    }
    QObject *kauthAdaptor = kauthAdaptorOf(kauthInterface);
    // The request's sender is read from the call KAuth's interface is serving.
    if (!kauthAdaptor || !kauthInterface->qt_metacast("QDBusContext")) {
        qCWarning(DEVICERULES_HELPER) << "KAuth's bus interface is not where it is expected; requests reach KAuth unscreened";
        return;
    }
    // An adaptor for an interface name that the object has already takes over its calls and
    // the sending of its signals.
    new RequestScreen(kauthInterface, kauthAdaptor, idleTimer);
}

RequestScreen::RequestScreen(QObject *kauthInterface, QObject *kauthAdaptor, QTimer *idleTimer)
    : QDBusAbstractAdaptor(kauthInterface)
    , m_kauthInterface(kauthInterface)
    , m_kauthAdaptor(kauthAdaptor)
    , m_idleTimer(idleTimer)
{
    setAutoRelaySignals(true);
    // KAuth's object emits the signal that the adaptors relay.
    const QMetaObject *kauthMeta = kauthInterface->metaObject();
    const QMetaMethod kauthSignal = kauthMeta->method(kauthMeta->indexOfSignal(KAuthInternals::RemoteSignalSignature));
    const QMetaMethod follow = staticMetaObject.method(staticMetaObject.indexOfSlot("followKAuth(int,QString,QByteArray)"));
    if (!connect(kauthInterface, kauthSignal, this, follow)) {
        qCWarning(DEVICERULES_HELPER) << "Cannot follow KAuth's requests; a refused request is answered as refused even while KAuth is busy";
    }
}

void RequestScreen::followKAuth(int type, const QString &action, const QByteArray &blob)
{
    Q_UNUSED(action)
    Q_UNUSED(blob)
    if (type == ActionStartedSignal) {
        m_kauthBusy = true;
    } else if (type == ActionPerformedSignal) {
        m_kauthBusy = false;
    }
}

void RequestScreen::emitRemoteSignal(int type, const QString &action, const QByteArray &blob)
{
    QMetaObject::invokeMethod(
        m_kauthInterface, KAuthInternals::RemoteSignal, Qt::DirectConnection, Q_ARG(int, type), Q_ARG(QString, action), Q_ARG(QByteArray, blob));
}

bool RequestScreen::refusedOutright(const QString &sender, const QString &action, const QVariantMap &details, bool *senderGone)
{
    *senderGone = false;
    PolkitQt1::Authority *authority = PolkitQt1::Authority::instance();
    // The error is KAuth's check's, which the watchdog is about to end; polkit-Qt checks
    // nothing while it is set.
    if (authority->hasError()) {
        return false;
    }
    // The details as KAuth hands them to polkit.
    PolkitQt1::DetailsMap polkitDetails;
    for (auto it = details.cbegin(); it != details.cend(); ++it) {
        polkitDetails.insert(it.key(), it.value().toString());
    }
    const PolkitQt1::Authority::Result result
        = authority->checkAuthorizationSyncWithDetails(action, PolkitQt1::SystemBusNameSubject(sender), PolkitQt1::Authority::None, polkitDetails);
    if (authority->hasError()) {
        // Set by this check alone: KAuth's next check would not even start with it.
        authority->clearError();
        *senderGone = !QDBusConnection::systemBus().interface()->isServiceRegistered(sender).value();
        return *senderGone;
    }
    // "Challenge" means a password could authorize the caller: KAuth asks for it.
    return result == PolkitQt1::Authority::No;
}

QByteArray RequestScreen::performAction(const QString &action, const QByteArray &callerID, const QVariantMap &details, const QByteArray &arguments)
{
    // Held from before polkit is asked until KAuth has stopped the timer itself, or the
    // screen has answered.
    const bool idleTimerRan = m_idleTimer && m_idleTimer->isActive();
    if (idleTimerRan) {
        m_idleTimer->stop();
    }
    const QByteArray reply = screenOrForward(action, callerID, details, arguments);
    // KAuth restarts it once it has handled a request; not when it answered "busy".
    if (idleTimerRan && m_idleTimer && !m_idleTimer->isActive()) {
        m_idleTimer->start();
    }
    return reply;
}

QByteArray RequestScreen::screenOrForward(const QString &action, const QByteArray &callerID, const QVariantMap &details, const QByteArray &arguments)
{
    // QtDBus gives the call's context to the object the adaptors belong to.
    auto *context = static_cast<QDBusContext *>(m_kauthInterface->qt_metacast("QDBusContext"));
    if (context && context->calledFromDBus()) {
        bool senderGone = false;
        if (refusedOutright(context->message().service(), action, details, &senderGone)) {
            if (senderGone) {
                return KAuth::ActionReply::AuthorizationDeniedReply().serialized();
            }
            if (m_kauthBusy) {
                return KAuth::ActionReply::HelperBusyReply().serialized();
            }
            const QByteArray refusal = KAuth::ActionReply::AuthorizationDeniedReply().serialized();
            emitRemoteSignal(ActionStartedSignal, action, QByteArray());
            emitRemoteSignal(ActionPerformedSignal, action, refusal);
            return refusal;
        }
    }
    QByteArray reply;
    if (!m_kauthAdaptor
        || !QMetaObject::invokeMethod(m_kauthAdaptor,
            KAuthInternals::PerformAction,
            Qt::DirectConnection,
            Q_RETURN_ARG(QByteArray, reply),
            Q_ARG(QString, action),
            Q_ARG(QByteArray, callerID),
            Q_ARG(QVariantMap, details),
            Q_ARG(QByteArray, arguments))) {
        qCCritical(DEVICERULES_HELPER) << "Cannot hand a request to KAuth";
        return KAuth::ActionReply::NoResponderReply().serialized();
    }
    return reply;
}

void RequestScreen::stopAction(const QString &action)
{
    if (m_kauthAdaptor) {
        QMetaObject::invokeMethod(m_kauthAdaptor, KAuthInternals::StopAction, Qt::DirectConnection, Q_ARG(QString, action));
    }
}
