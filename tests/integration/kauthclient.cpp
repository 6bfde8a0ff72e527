// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Sends one KAuth request to the devicerules helper over the system bus and prints
// the reply in a stable text form, for the system-bus test.
//
//   devicerules-kauthclient [--send-only | --send-every <ms> <count> | --as-module] <change|access> [key | key=b:true | key=s:text | key=i:5 | key=q:5 |
//   key=l:a,b] ...
//
// --as-module: sends the request as the module does, through KAuthRunner (which adds a
// request identifier, takes only the reply that carries it and drops it from the data).
// --send-only: as a hostile caller would, hands the request straight to the helper's bus
// interface (no authorization of its own) and exits without waiting for any reply.
// --send-every <ms> <count>: hands the request over in the same way count times, one every
// ms milliseconds, staying on the bus, and then exits.
//
// i: gives an int, q: a qlonglong (the wire type of the 64-bit masks).
//
// Prints "error: <code>", "description: <text>" and one "data: <key>=<type>:<value>"
// line per reply data key, sorted by key. Exits 0 when a reply came, whatever it says.

#include "kauthinternals.h"
#include "kauthrunner.h"
#include "utils.h"

#include <KAuth/Action>
#include <KAuth/ExecuteJob>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDataStream>
#include <QTextStream>
#include <QThread>

#include <cstdio>

namespace {
bool parseArgument(const QString &word, QVariantMap &args)
{
    const int eq = word.indexOf(QLatin1Char('='));
    if (eq < 0) {
        // Only the key counts, as for the queries and the add/update tasks.
        args.insert(word, QVariant());
        return true;
    }
    const QString key = word.left(eq);
    const QString typed = word.mid(eq + 1);
    if (typed.size() < 2 || typed.at(1) != QLatin1Char(':')) {
        return false;
    }
    const QString value = typed.mid(2);
    switch (typed.at(0).toLatin1()) {
    case 'b':
        if (value != QLatin1String("true") && value != QLatin1String("false")) {
            return false;
        }
        args.insert(key, value == QLatin1String("true"));
        return true;
    case 's':
        args.insert(key, value);
        return true;
    case 'i':
        args.insert(key, value.toInt());
        return true;
    case 'q':
        args.insert(key, value.toLongLong());
        return true;
    case 'l':
        args.insert(key, value.isEmpty() ? QStringList() : value.split(QLatin1Char(',')));
        return true;
    default:
        return false;
    }
}

// The helper's own bus method, as KAuth's client calls it after its authorization step.
int sendOnly(const QString &actionName, const QVariantMap &args, int everyMs = 0, int count = 1)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    QByteArray blob;
    QDataStream stream(&blob, QIODevice::WriteOnly);
    stream << args;
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(Utils::HelperId),
        QLatin1String(KAuthInternals::ObjectPath),
        QLatin1String(KAuthInternals::InterfaceName),
        QLatin1String(KAuthInternals::PerformAction));
    message << actionName << bus.baseService().toUtf8() << QVariantMap() << blob;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            QThread::msleep(everyMs);
        }
        if (!bus.send(message)) {
            QTextStream(stderr) << "cannot send: " << bus.lastError().message() << "\n";
            return 1;
        }
    }
    // A round trip to the bus daemon: messages keep their order, so the request is there
    // before this client leaves.
    bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    return 0;
}

QString printable(const QVariant &value)
{
    if (value.type() == QVariant::StringList) {
        return value.toStringList().join(QLatin1Char(','));
    }
    return value.toString();
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList words = app.arguments().mid(1);
    const bool onlySend = !words.isEmpty() && words.first() == QLatin1String("--send-only");
    const bool asModule = !words.isEmpty() && words.first() == QLatin1String("--as-module");
    const bool sendEvery = words.size() >= 3 && words.first() == QLatin1String("--send-every");
    int everyMs = 0;
    int count = 1;
    if (sendEvery) {
        everyMs = words.at(1).toInt();
        count = words.at(2).toInt();
        words = words.mid(3);
    } else if (onlySend || asModule) {
        words.removeFirst();
    }
    QTextStream err(stderr);
    if (words.isEmpty() || (words.first() != QLatin1String("change") && words.first() != QLatin1String("access")) || everyMs < 0 || count < 1) {
        err << "usage: devicerules-kauthclient [--send-only | --send-every <ms> <count> | --as-module] <change|access> [key[=type:value]]...\n";
        return 2;
    }

    QVariantMap args;
    for (const QString &word : words.mid(1)) {
        if (!parseArgument(word, args)) {
            err << "bad argument: " << word << "\n";
            return 2;
        }
    }

    const bool change = words.first() == QLatin1String("change");
    if (onlySend || sendEvery) {
        return sendOnly(change ? Utils::changeActionName() : Utils::accessActionName(), args, everyMs, count);
    }
    KAuthRunner::Result result;
    if (asModule) {
        KAuth::Action action = change ? KAuthRunner::changeAction() : KAuthRunner::accessAction();
        action.setArguments(args);
        result = KAuthRunner::execute(action);
    } else {
        KAuth::Action action(change ? Utils::changeActionName() : Utils::accessActionName());
        action.setHelperId(QString::fromLatin1(Utils::HelperId));
        action.setArguments(args);
        KAuth::ExecuteJob *job = action.execute();
        job->exec();
        result = KAuthRunner::Result{job->error(), job->errorText(), job->data()};
    }

    QTextStream out(stdout);
    out << "error: " << result.errorCode << "\n";
    out << "description: " << result.errorText << "\n";
    for (auto it = result.data.cbegin(); it != result.data.cend(); ++it) {
        out << "data: " << it.key() << "=" << it.value().typeName() << ":" << printable(it.value()) << "\n";
    }
    return 0;
}
