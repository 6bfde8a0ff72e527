// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "authorizationwatchdog.h"
#include "authorizationwatchdog_testing.h"
#include "policykitdevicerules.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

namespace {
constexpr int BoundMs = 400;
} // namespace

// KAuth stops its idle timer while it handles a request and checks the caller's
// authorization in a nested event loop before the slot runs; these tests play KAuth's part.
class AuthorizationWatchdogTest : public QObject
{
    Q_OBJECT

private:
    int m_ends = 0;
    QElapsedTimer m_sinceStop;
    qint64 m_endedAfterMs = -1;

    void expectLog()
    {
        QTest::ignoreMessage(
            QtCriticalMsg, QRegularExpression(QStringLiteral("authorization check of a request has not come back within %1 ms.*fresh one").arg(BoundMs)));
    }

    // Spins the event loop, as KAuth's nested loop does while polkit has not answered.
    static void spin(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

private Q_SLOTS:
    void init()
    {
        m_ends = 0;
        m_endedAfterMs = -1;
        AuthorizationWatchdogTesting::setBoundMs(BoundMs);
        AuthorizationWatchdogTesting::setEndProcess([this] {
            ++m_ends;
            m_endedAfterMs = m_sinceStop.elapsed();
        });
    }

    void cleanup()
    {
        AuthorizationWatchdogTesting::reset();
    }

    // A check that does not come back ends the helper once, after the bound and not much later.
    void wedgedCheckEndsTheHelper()
    {
        QTimer idle;
        idle.start(60000);
        AuthorizationWatchdog watchdog;
        watchdog.watch(&idle);
        spin(BoundMs);
        QCOMPARE(m_ends, 0);

        expectLog();
        idle.stop();
        m_sinceStop.start();
        QTRY_COMPARE_WITH_TIMEOUT(m_ends, 1, 4 * BoundMs);
        QVERIFY2(m_endedAfterMs >= BoundMs, qPrintable(QString::number(m_endedAfterMs)));
        QVERIFY2(m_endedAfterMs < BoundMs + 2 * (BoundMs / 4) + 200, qPrintable(QString::number(m_endedAfterMs)));
        spin(2 * BoundMs);
        QCOMPARE(m_ends, 1);
    }

    // An idle helper, a slot that takes longer than the bound, and checks that come back in
    // time never end it; every check is timed from its own start.
    void answeredChecksAndSlotsAreLeftAlone()
    {
        QTimer idle;
        idle.start(60000);
        AuthorizationWatchdog watchdog;
        watchdog.watch(&idle);
        spin(3 * BoundMs);

        idle.stop();
        {
            const AuthorizationWatchdog::SlotScope inSlot(watchdog);
            spin(3 * BoundMs);
        }
        for (int i = 0; i < 4; ++i) {
            // Checks of 60 % of the bound each, back to back.
            spin(BoundMs * 6 / 10);
            const AuthorizationWatchdog::SlotScope inSlot(watchdog);
            spin(10);
        }
        idle.start(60000);
        spin(2 * BoundMs);
        QCOMPARE(m_ends, 0);
    }

    // The responder follows the idle timer that KAuth's helperMain hands it as a property.
    void responderWatchesKAuthsTimer()
    {
        PolicyKitDeviceRules responder;
        auto *idle = new QTimer(&responder);
        idle->start(60000);
        responder.setProperty(AuthorizationWatchdog::IdleTimerProperty, QVariant::fromValue(idle));
        spin(2 * BoundMs);
        QCOMPARE(m_ends, 0);

        expectLog();
        idle->stop();
        m_sinceStop.start();
        QTRY_COMPARE_WITH_TIMEOUT(m_ends, 1, 4 * BoundMs);
        QVERIFY(m_endedAfterMs >= BoundMs);
    }
};

QTEST_GUILESS_MAIN(AuthorizationWatchdogTest)

#include "authorizationwatchdogtest.moc"
