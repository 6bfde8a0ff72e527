// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "kauthrunner.h"
#include "kauthrunner_testing.h"
#include "macattributes.h"
#include "protocol.h"

#include <KAuth/Action>
#include <KAuth/ActionReply>

#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {
const QString NotApplied = QStringLiteral("The helper's answer to this request did not come back, so the change was not applied. Please try again.");
const QVariantMap Warnings{{QStringLiteral("warnings"), QStringLiteral("Process: /usr/sbin/vexa-adm commit ended with exit code: 2.")}};
} // namespace

// Every request carries a fresh identifier; only a reply that carries it is the request's,
// and the caller never sees the identifier.
class KAuthRunnerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        KAuthRunnerTesting::resetExecutor();
    }

    void replies_data()
    {
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<QVariantMap>("data");
        // "own", "other" or "none": which identifier the reply carries.
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<int>("expectedCode");
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<QVariantMap>("expectedData");

        const int helperError = KAuth::ActionReply::HelperErrorReply().errorCode();
        const int denied = KAuth::ActionReply::AuthorizationDeniedError;
        const int notApplied = KAuth::ActionReply::HelperBusyError;
        const QVariantMap none;
        QTest::newRow("own success") << 0 << QString() << none << "own" << 0 << QString() << none;
        QTest::newRow("own success with warnings") << 0 << QString() << Warnings << "own" << 0 << QString() << Warnings;
        QTest::newRow("own error") << helperError << QStringLiteral("There are invalid values.") << Warnings << "own" << helperError
                                   << QStringLiteral("There are invalid values.") << Warnings;
        // KAuth's own failures (refused before sending, no helper) come with no data at all.
        QTest::newRow("error without identifier") << denied << QStringLiteral("denied") << none << "none" << denied << QStringLiteral("denied") << none;
        QTest::newRow("another request's success") << 0 << QString() << Warnings << "other" << notApplied << NotApplied << none;
        QTest::newRow("another request's error") << helperError << QStringLiteral("x") << none << "other" << notApplied << NotApplied << none;
        QTest::newRow("success without identifier") << 0 << QString() << none << "none" << notApplied << NotApplied << none;
    }

    void replies()
    {
        QFETCH(int, errorCode);
        QFETCH(QString, errorText);
        QFETCH(QVariantMap, data);
        QFETCH(QString, identifier);

        QString sent;
        KAuthRunnerTesting::setExecutor([&](const KAuth::Action &action) {
            sent = action.arguments().value(Protocol::RequestId).toString();
            KAuthRunner::Result reply{errorCode, errorText, data};
            if (identifier == QLatin1String("own")) {
                reply = KAuthRunnerTesting::answer(action, reply);
            } else if (identifier == QLatin1String("other")) {
                reply.data.insert(Protocol::RequestId, QString(sent + QLatin1Char('x')));
            }
            return reply;
        });
        KAuth::Action action = KAuthRunner::changeAction();
        action.addArgument(QStringLiteral("remove_rule"), QStringLiteral("r"));

        const KAuthRunner::Result result = KAuthRunner::execute(action);

        QVERIFY(!sent.isEmpty());
        QTEST(result.errorCode, "expectedCode");
        QTEST(result.errorText, "expectedText");
        QTEST(result.data, "expectedData");
    }

    // A fresh identifier each time, also for the same action executed twice.
    void freshIdentifiers()
    {
        QStringList sent;
        KAuthRunnerTesting::setExecutor([&](const KAuth::Action &action) {
            sent.append(action.arguments().value(Protocol::RequestId).toString());
            return KAuthRunnerTesting::answer(action, KAuthRunner::Result());
        });
        KAuth::Action action = KAuthRunner::accessAction();
        KAuthRunner::execute(action);
        KAuthRunner::execute(action);
        KAuth::Action other = KAuthRunner::accessAction();
        KAuthRunner::execute(other);

        QCOMPARE(sent.size(), 3);
        QVERIFY(!sent.at(0).isEmpty());
        QCOMPARE(QSet<QString>(sent.cbegin(), sent.cend()).size(), 3);
    }

    // The MAC query reads its own answer, and takes another request's "enabled" for none.
    void macQuery()
    {
        KAuthRunnerTesting::setExecutor([](const KAuth::Action &action) {
            return KAuthRunnerTesting::answer(action, KAuthRunner::Result{0, QString(), {{QStringLiteral("enabled"), true}}});
        });
        QVERIFY(MacAttributes::macIsEnabled());
        KAuthRunnerTesting::setExecutor([](const KAuth::Action &) {
            return KAuthRunner::Result{0, QString(), {{QStringLiteral("enabled"), true}, {QStringLiteral("request_id"), QStringLiteral("other")}}};
        });
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(".")));
        QVERIFY(!MacAttributes::macIsEnabled());
    }
};

QTEST_GUILESS_MAIN(KAuthRunnerTest)

#include "kauthrunnertest.moc"
