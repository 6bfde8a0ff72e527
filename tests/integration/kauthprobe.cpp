// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Checks what kauthinternals.h says of KAuth against the installed KAuth, from both sides of
// a real request, and that the helper's request screen matches KAuth's interface, for the
// namespace test kauth-internals-test.sh.
//
//   devicerules-kauthprobe helper    KAuth's own helperMain, under the helper's name, with a
//                                    responder that looks at what KAuth hands it and at
//                                    KAuth's objects, and answers "access" with its findings
//   devicerules-kauthprobe client    one "access" request to it through KAuth, listening to
//                                    the helper's signal as the module's transport does
//
// The client prints one line per check, "ok: <check>" or "FAIL: <check>: <what was seen>",
// the helper's checks first. Exits 0 when the request was answered, whatever the checks say.

#include "kauthinternals.h"
#include "requestscreen.h"
#include "utils.h"

#include <KAuth/Action>
#include <KAuth/ActionReply>
#include <KAuth/ExecuteJob>
#include <KAuth/HelperSupport>

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDynamicPropertyChangeEvent>
#include <QEventLoop>
#include <QMetaClassInfo>
#include <QMetaMethod>
#include <QPointer>
#include <QTextStream>
#include <QTimer>
#include <QXmlStreamReader>

// As KAuth names the type when it calls the responder's slot.
using KAuth::ActionReply;

namespace {
QString check(const QString &what, bool holds, const QString &seen = QString())
{
    if (holds) {
        return QStringLiteral("ok: ") + what;
    }
    return QStringLiteral("FAIL: ") + what + QStringLiteral(": ") + seen;
}

// The elements of an introspection document with their attributes, in order: two documents
// that describe the same interface give the same list, whatever their layout.
QStringList introspectionItems(const QByteArray &xml)
{
    QStringList items;
    QXmlStreamReader reader(QByteArray("<node>") + xml + QByteArray("</node>"));
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            QStringList attributes;
            for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                attributes << attribute.name().toString() + QLatin1Char('=') + attribute.value().toString();
            }
            attributes.sort();
            items << reader.name().toString() + QLatin1Char(' ') + attributes.join(QLatin1Char(' '));
        }
    }
    if (reader.hasError()) {
        items << QStringLiteral("error: ") + reader.errorString();
    }
    return items;
}

QString classInfo(const QMetaObject &meta, const char *name)
{
    const int index = meta.indexOfClassInfo(name);
    return index < 0 ? QString() : QString::fromUtf8(meta.classInfo(index).value());
}

// The adaptor of KAuth's interface among the object's children.
QDBusAbstractAdaptor *kauthAdaptor(QObject *object)
{
    const auto adaptors = object->findChildren<QDBusAbstractAdaptor *>(QString(), Qt::FindDirectChildrenOnly);
    for (QDBusAbstractAdaptor *adaptor : adaptors) {
        if (classInfo(*adaptor->metaObject(), "D-Bus Interface") == QLatin1String(KAuthInternals::InterfaceName)) {
            return adaptor;
        }
    }
    return nullptr;
}

class ProbeResponder : public QObject
{
    Q_OBJECT

public:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::DynamicPropertyChange
            && static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == KAuthInternals::IdleTimerProperty) {
            m_idleTimer = property(KAuthInternals::IdleTimerProperty).value<QTimer *>();
            // helperMain starts it before it runs the event loop.
            QMetaObject::invokeMethod(
                this, [this] { m_idleTimerRan = m_idleTimer && m_idleTimer->isActive(); }, Qt::QueuedConnection);
            lookAtInterface();
        }
        return QObject::event(event);
    }

public Q_SLOTS:
    ActionReply access(const QVariantMap &args)
    {
        Q_UNUSED(args)
        QStringList checks = m_checks;
        checks << check(QStringLiteral("helperMain hands the responder its idle timer as %1, running while no request is handled")
                            .arg(QLatin1String(KAuthInternals::IdleTimerProperty)),
            !m_idleTimer.isNull() && m_idleTimerRan,
            m_idleTimer ? QStringLiteral("the timer was stopped") : QStringLiteral("no such property"));
        checks << check(QStringLiteral("the idle timer is stopped while KAuth hands a request to the responder"),
            !m_idleTimer.isNull() && !m_idleTimer->isActive(),
            m_idleTimer ? QStringLiteral("it runs") : QStringLiteral("no timer"));
        ActionReply reply;
        reply.addData(QStringLiteral("checks"), checks);
        return reply;
    }

private:
    // What the request screen takes over, as it is when the timer is handed over.
    void lookAtInterface()
    {
        QObject *object = QDBusConnection::systemBus().objectRegisteredAt(QLatin1String(KAuthInternals::ObjectPath));
        m_checks << check(
            QStringLiteral("KAuth's object is registered at %1 when the idle timer is handed over").arg(QLatin1String(KAuthInternals::ObjectPath)),
            object != nullptr);
        if (!object) {
            return;
        }
        m_checks << check(QStringLiteral("KAuth's object serves its calls with a QDBusContext"), object->qt_metacast("QDBusContext") != nullptr);
        m_checks << check(QStringLiteral("KAuth's object has the signal %1").arg(QLatin1String(KAuthInternals::RemoteSignalSignature)),
            object->metaObject()->indexOfSignal(KAuthInternals::RemoteSignalSignature) >= 0);
        QDBusAbstractAdaptor *adaptor = kauthAdaptor(object);
        m_checks << check(
            QStringLiteral("KAuth's object has an adaptor of the interface %1").arg(QLatin1String(KAuthInternals::InterfaceName)), adaptor != nullptr);
        if (!adaptor) {
            return;
        }
        const QMetaObject *meta = adaptor->metaObject();
        const int perform = meta->indexOfMethod(KAuthInternals::PerformActionSignature);
        m_checks << check(QStringLiteral("KAuth's adaptor has %1, returning the reply").arg(QLatin1String(KAuthInternals::PerformActionSignature)),
            perform >= 0 && meta->method(perform).returnType() == QMetaType::QByteArray);
        m_checks << check(QStringLiteral("KAuth's adaptor has %1").arg(QLatin1String(KAuthInternals::StopActionSignature)),
            meta->indexOfMethod(KAuthInternals::StopActionSignature) >= 0);

        // The helper's request screen stands in for that adaptor: the same interface, served
        // by methods of the same signatures, its signal relayed under the same one.
        const QMetaObject &screen = RequestScreen::staticMetaObject;
        m_checks << check(QStringLiteral("the request screen serves %1 and has KAuth's adaptor's methods and signal").arg(classInfo(screen, "D-Bus Interface")),
            classInfo(screen, "D-Bus Interface") == QLatin1String(KAuthInternals::InterfaceName)
                && screen.indexOfSlot(KAuthInternals::PerformActionSignature) >= 0 && screen.indexOfSlot(KAuthInternals::StopActionSignature) >= 0
                && screen.indexOfSignal(KAuthInternals::RemoteSignalSignature) >= 0);
        const QStringList kauth = introspectionItems(classInfo(*meta, "D-Bus Introspection").toUtf8());
        const QStringList ours = introspectionItems(classInfo(screen, "D-Bus Introspection").toUtf8());
        m_checks << check(
            QStringLiteral("the request screen describes the interface as KAuth's adaptor does"), kauth == ours, kauth.join(QStringLiteral("; ")));
    }

    QStringList m_checks;
    QPointer<QTimer> m_idleTimer;
    bool m_idleTimerRan = false;
};

// Collects the helper's signals for one action, as the module's transport listens to them.
class SignalListener : public QObject
{
    Q_OBJECT

public:
    explicit SignalListener(const QString &actionName)
        : m_actionName(actionName)
    {
        m_listening = QDBusConnection::systemBus().connect(QString::fromLatin1(Utils::HelperId),
            QLatin1String(KAuthInternals::ObjectPath),
            QLatin1String(KAuthInternals::InterfaceName),
            QLatin1String(KAuthInternals::RemoteSignal),
            this,
            SLOT(remoteSignal(int, QString, QByteArray)));
    }

    bool listening() const
    {
        return m_listening;
    }
    const QList<int> &types() const
    {
        return m_types;
    }
    const QList<QByteArray> &blobs() const
    {
        return m_blobs;
    }

Q_SIGNALS:
    void received();

private Q_SLOTS:
    void remoteSignal(int type, const QString &action, const QByteArray &blob)
    {
        if (action == m_actionName) {
            m_types << type;
            m_blobs << blob;
            Q_EMIT received();
        }
    }

private:
    const QString m_actionName;
    bool m_listening = false;
    QList<int> m_types;
    QList<QByteArray> m_blobs;
};

int runClient()
{
    QTextStream out(stdout);
    const QString actionName = Utils::accessActionName();
    SignalListener listener(actionName);
    out << check(QStringLiteral("the helper's signal can be listened to"), listener.listening()) << "\n";

    KAuth::Action action(actionName);
    action.setHelperId(QString::fromLatin1(Utils::HelperId));
    action.setArguments({{QStringLiteral("probe"), true}});
    KAuth::ExecuteJob *job = action.execute();
    job->setAutoDelete(false);
    job->exec();
    if (job->error() != 0) {
        out << "FAIL: the probe's request was not answered: " << job->error() << " " << job->errorText() << "\n";
        return 1;
    }
    const QVariantMap data = job->data();
    delete job;
    for (const QString &line : data.value(QStringLiteral("checks")).toStringList()) {
        out << line << "\n";
    }

    // The signals of one request reach this client in the order they were sent, the
    // "performed" one with the reply; it may still be on its way when the job has ended.
    QEventLoop loop;
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    QObject::connect(&listener, &SignalListener::received, &loop, [&] {
        if (listener.types().contains(KAuthInternals::ActionPerformedSignal)) {
            loop.quit();
        }
    });
    if (!listener.types().contains(KAuthInternals::ActionPerformedSignal)) {
        loop.exec();
    }
    QStringList seen;
    for (int type : listener.types()) {
        seen << QString::number(type);
    }
    const int performed = listener.types().indexOf(KAuthInternals::ActionPerformedSignal);
    out << check(QStringLiteral("the helper signals a started request with type %1, before its reply").arg(KAuthInternals::ActionStartedSignal),
        listener.types().value(0, -1) == KAuthInternals::ActionStartedSignal && performed > 0,
        QStringLiteral("types ") + seen.join(QLatin1Char(' ')))
        << "\n";
    const bool carriesReply = performed >= 0 && ActionReply::deserialize(listener.blobs().at(performed)).data() == data;
    out << check(QStringLiteral("the helper signals the reply to every caller with type %1").arg(KAuthInternals::ActionPerformedSignal),
        carriesReply,
        QStringLiteral("types ") + seen.join(QLatin1Char(' ')))
        << "\n";
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    const QByteArray role = argc == 2 ? QByteArray(argv[1]) : QByteArray();
    if (role == "helper") {
        // helperMain makes the application, serves the requests and returns once KAuth finds
        // the helper idle.
        ProbeResponder responder;
        return KAuth::HelperSupport::helperMain(argc, argv, Utils::HelperId, &responder);
    }
    if (role == "client") {
        QCoreApplication app(argc, argv);
        return runClient();
    }
    QTextStream(stderr) << "usage: devicerules-kauthprobe <helper|client>\n";
    return 2;
}

#include "kauthprobe.moc"
