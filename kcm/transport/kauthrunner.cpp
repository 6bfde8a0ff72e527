// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "kauthrunner.h"
#include "kauthrunner_p.h"

#include "protocol.h"
#include "utils.h"

#include "devicerules_kcm_transport_debug.h"
#include "kauthinternals.h"

#include <KAuth/Action>
#include <KAuth/ActionReply>
#include <KAuth/ExecuteJob>
#include <KLocalizedString>

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QTimer>
#include <QUuid>

#include <clocale>
#include <optional>

namespace {
KAuth::Action helperAction(const QString &name)
{
    KAuth::Action action(name);
    action.setHelperId(QString::fromLatin1(Utils::HelperId));
    // The D-Bus default (about 25 s) is shorter than the helper's own limits: a request
    // would be reported failed while the helper still works on it.
    action.setTimeout(Protocol::RequestTimeoutMs);
    return action;
}
} // namespace

TestHook<KAuthRunnerPrivate::Executor> &KAuthRunnerPrivate::executor()
{
    static TestHook<Executor> hook;
    return hook;
}

KAuth::Action KAuthRunner::changeAction()
{
    return helperAction(Utils::changeActionName());
}

KAuth::Action KAuthRunner::accessAction()
{
    return helperAction(Utils::accessActionName());
}

void KAuthRunner::addLocaleArgs(KAuth::Action &action)
{
    action.addArgument(Protocol::Languages, KLocalizedString::languages());
    action.addArgument(Protocol::LcMessages, QString::fromLocal8Bit(std::setlocale(LC_MESSAGES, nullptr)));
}

namespace {
KAuthRunner::Result notAnswered()
{
    KAuthRunner::Result result;
    result.errorCode = KAuth::ActionReply::HelperBusyError;
    result.errorText
        = i18nd(Utils::TranslationDomain, "The helper's answer to this request did not come back, so the change was not applied. Please try again.");
    return result;
}

// KAuth's own refusals are made without running the helper's code, so they never carry an
// identifier; the helper's own errors are HelperErrorReply(), code -1, and always carry it.
// A failure of the bus or of the backend is raised in this process, for this job alone.
// An authorization refusal is sent by the helper to every caller of the action: it is this
// request's own unless the caller is authorized for the action (then it answers someone
// else, and this request's own reply is still to come).
bool isOwnFrameworkError(int code, const KAuth::Action &action)
{
    switch (code) {
    case KAuth::ActionReply::AuthorizationDeniedError:
    case KAuth::ActionReply::UserCancelledError:
        return action.status() != KAuth::Action::AuthorizedStatus;
    case KAuth::ActionReply::NoResponderError:
    case KAuth::ActionReply::NoSuchActionError:
    case KAuth::ActionReply::InvalidActionError:
    case KAuth::ActionReply::HelperBusyError:
    case KAuth::ActionReply::AlreadyStartedError:
    case KAuth::ActionReply::DBusError:
    case KAuth::ActionReply::BackendError:
        return true;
    default:
        return false;
    }
}

// The job's outcome with our identifier taken out, when it carries it.
bool takeOwn(KAuthRunner::Result &result, const QString &requestId)
{
    if (result.data.value(Protocol::RequestId).toString() != requestId) {
        return false;
    }
    result.data.remove(Protocol::RequestId);
    return true;
}
} // namespace

// KAuth ends a job with the first reply that the helper sends for the action's name, and
// the helper sends every reply to every caller of that action: a job can end with the reply
// to someone else's request, while its own request was dropped by the busy helper, is still
// to be answered, or was sent to a helper that has gone. The waiter listens to the helper's
// replies itself, takes only the one that carries the request's identifier (errors
// included, whose data the job drops), and gives up when the helper leaves the bus or the
// request's time is up.
class ReplyWaiter : public QObject
{
    Q_OBJECT

public:
    ReplyWaiter(const KAuth::Action &action, const QString &requestId)
        : m_action(action)
        , m_actionName(action.name())
        , m_requestId(requestId)
        , m_helperId(action.helperId())
        , m_helperWatcher(m_helperId, QDBusConnection::systemBus(), QDBusServiceWatcher::WatchForUnregistration)
    {
        m_listening = QDBusConnection::systemBus().connect(m_helperId,
            QLatin1String(KAuthInternals::ObjectPath),
            QLatin1String(KAuthInternals::InterfaceName),
            QLatin1String(KAuthInternals::RemoteSignal),
            this,
            SLOT(remoteSignal(int, QString, QByteArray)));
        if (!m_listening) {
            qCWarning(DEVICERULES_KCM_TRANSPORT) << "Cannot listen to the helper's replies; a reply is taken as the job's";
        }
        // Only a helper that leaves after the job ended with someone else's reply takes this
        // request's own reply with it. One that leaves while the job still runs (an idle helper
        // exiting as the request is sent) either got the call, and then the job ends with the
        // bus's error, or did not, and then the bus starts a fresh helper that answers.
        connect(&m_helperWatcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
            if (m_jobDone) {
                m_helperGone = true;
                m_loop.quit();
            }
        });
        m_timeout.setSingleShot(true);
        connect(&m_timeout, &QTimer::timeout, &m_loop, &QEventLoop::quit);
    }

    ~ReplyWaiter() override
    {
        if (m_listening) {
            // The same service as connected, or the bus finds no such hook to take away.
            QDBusConnection::systemBus().disconnect(m_helperId,
                QLatin1String(KAuthInternals::ObjectPath),
                QLatin1String(KAuthInternals::InterfaceName),
                QLatin1String(KAuthInternals::RemoteSignal),
                this,
                SLOT(remoteSignal(int, QString, QByteArray)));
        }
    }

    KAuthRunner::Result run(KAuth::ExecuteJob *job, int timeoutMs)
    {
        connect(job, &KJob::result, this, [this, job] {
            m_jobResult.errorCode = job->error();
            m_jobResult.errorText = job->errorText();
            m_jobResult.data = job->data();
            m_jobDone = true;
            // The helper's signal reaches this object in the same round as the job; let it.
            QMetaObject::invokeMethod(&m_loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        m_timeout.start(timeoutMs);
        job->start();
        while (true) {
            // As KJob::exec() does: a click or key meanwhile would start another request
            // (Apply, Back, Delete) from within this one's wait.
            m_loop.exec(QEventLoop::ExcludeUserInputEvents);
            if (m_own) {
                return *m_own;
            }
            if (m_jobDone) {
                KAuthRunner::Result result = m_jobResult;
                if (takeOwn(result, m_requestId)) {
                    return result;
                }
                // KAuth's own refusal of this request, or no reply of the helper at all: no
                // other reply will come. Only a success has to carry the identifier.
                if (!m_listening || (m_repliesSeen == 0 && result.errorCode != 0) || isOwnFrameworkError(result.errorCode, m_action)) {
                    return result;
                }
            }
            if (m_helperGone || !m_timeout.isActive()) {
                qCWarning(DEVICERULES_KCM_TRANSPORT) << "No reply of its own for request" << m_requestId
                                                     << (m_helperGone ? "(the helper left the bus)" : "(timed out)");
                return notAnswered();
            }
        }
    }

    bool jobDone() const
    {
        return m_jobDone;
    }

private Q_SLOTS:
    void remoteSignal(int type, const QString &action, const QByteArray &blob)
    {
        if (type != KAuthInternals::ActionPerformedSignal || action != m_actionName) {
            return;
        }
        ++m_repliesSeen;
        const KAuth::ActionReply reply = KAuth::ActionReply::deserialize(blob);
        KAuthRunner::Result result;
        if (reply.failed()) {
            result.errorCode = reply.errorCode();
            result.errorText = reply.errorDescription();
        }
        result.data = reply.data();
        if (takeOwn(result, m_requestId)) {
            m_own = result;
            m_loop.quit();
        }
    }

private:
    const KAuth::Action m_action;
    const QString m_actionName;
    const QString m_requestId;
    const QString m_helperId;
    QDBusServiceWatcher m_helperWatcher;
    QEventLoop m_loop;
    QTimer m_timeout;
    bool m_listening = false;
    bool m_helperGone = false;
    bool m_jobDone = false;
    int m_repliesSeen = 0;
    KAuthRunner::Result m_jobResult;
    std::optional<KAuthRunner::Result> m_own;
};

KAuthRunner::Result KAuthRunner::execute(KAuth::Action &action)
{
    const QString requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    action.addArgument(Protocol::RequestId, requestId);

    if (const KAuthRunnerPrivate::Executor &executor = KAuthRunnerPrivate::executor().get()) {
        Result result = executor(action);
        // As for a job: only a reply of the helper carries an identifier; an error without
        // one is KAuth's own.
        if (takeOwn(result, requestId) || (result.errorCode != 0 && !result.data.contains(Protocol::RequestId))) {
            return result;
        }
        return notAnswered();
    }

    KAuth::ExecuteJob *job = action.execute();
    // Read the outcome before the job goes away; exec() would otherwise schedule a deferred
    // delete that may never run in a caller without an event loop.
    job->setAutoDelete(false);
    ReplyWaiter waiter(action, requestId);
    const Result result = waiter.run(job, action.timeout() > 0 ? action.timeout() : Protocol::RequestTimeoutMs);
    if (!waiter.jobDone()) {
        job->kill(KJob::Quietly);
    }
    delete job;
    return result;
}

#include "kauthrunner.moc"

QString KAuthRunner::failureDetails(const Result &result)
{
    if (!result.errorText.isEmpty()) {
        return result.errorText;
    }
    switch (result.errorCode) {
    case KAuth::ActionReply::AuthorizationDeniedError:
        return i18nd(Utils::TranslationDomain, "You are not authorized to change these settings.");
    case KAuth::ActionReply::UserCancelledError:
        return i18nd(Utils::TranslationDomain, "The authentication was cancelled.");
    case KAuth::ActionReply::HelperBusyError:
    case KAuth::ActionReply::AlreadyStartedError:
        return i18nd(Utils::TranslationDomain, "The helper is busy with another request.");
    default:
        return i18nd(Utils::TranslationDomain, "The request failed with error code %1.", result.errorCode);
    }
}
