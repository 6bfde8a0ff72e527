// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "authorizationwatchdog.h"
#include "authorizationwatchdog_testing.h"
#include "kauthinternals.h"
#include "policykitdevicerules.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

// KAuth stops its idle timer while it handles a request and checks the caller's
// authorization in a nested event loop, which only polkit's answer ends, before the slot
// runs; these tests play KAuth's and polkit's parts.
class AuthorizationWatchdogTest : public QObject
{
    Q_OBJECT

private:
    // Polkit-Qt's error of the check in progress, which KAuth clears after its loop.
    bool m_failed = false;
    int m_ends = 0;
    QEventLoop *m_check = nullptr;

    // Spins the event loop, as the helper does between requests.
    static void spin(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // One request's check as KAuth runs it: polkit fails it after failAfterMs (never when
    // negative) or answers it after answerAfterMs. Returns how long after polkit's failure
    // the loop ended (or how long it ran when polkit did not fail it).
    qint64 runCheck(QTimer &idle, int failAfterMs, int answerAfterMs)
    {
        idle.stop();
        QEventLoop loop;
        m_check = &loop;
        QElapsedTimer sinceFailure;
        if (failAfterMs >= 0) {
            QTimer::singleShot(failAfterMs, &loop, [this, &sinceFailure] {
                m_failed = true;
                sinceFailure.start();
            });
        }
        QTimer::singleShot(answerAfterMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        QElapsedTimer running;
        running.start();
        loop.exec();
        m_check = nullptr;
        m_failed = false;
        idle.start(60000);
        return sinceFailure.isValid() ? sinceFailure.elapsed() : running.elapsed();
    }

private Q_SLOTS:
    void init()
    {
        m_failed = false;
        m_ends = 0;
        AuthorizationWatchdogTesting::setCheckFailed([this] { return m_failed; });
        AuthorizationWatchdogTesting::setEndCheck([this] {
            ++m_ends;
            if (m_check) {
                m_check->quit();
            }
        });
    }

    void cleanup()
    {
        AuthorizationWatchdogTesting::reset();
    }

    void failedCheckIsAnsweredAtOnce_data()
    {
        QTest::addColumn<int>("failAfterMs");
        QTest::newRow("failed before the loop waits") << 0;
        QTest::newRow("failed while the loop waits") << 300;
    }

    // Polkit fails the check instead of answering it: the check is answered as refused at
    // once, not after a poll or a bound, and so is the next request's, back to back.
    void failedCheckIsAnsweredAtOnce()
    {
        QFETCH(int, failAfterMs);
        QTimer idle;
        idle.start(60000);
        AuthorizationWatchdog watchdog;
        watchdog.watch(&idle);
        spin(50);

        for (int request = 1; request <= 3; ++request) {
            const qint64 endedAfter = runCheck(idle, failAfterMs, 30000);
            QCOMPARE(m_ends, request);
            QVERIFY2(endedAfter < 100, qPrintable(QStringLiteral("request %1 ended %2 ms after the failure").arg(request).arg(endedAfter)));
        }
    }

    // A check that polkit has not answered yet (a person may be typing a password, for far
    // longer than any request takes otherwise), a slot and an idle helper are left alone,
    // whatever the authority holds meanwhile.
    void openChecksAndSlotsAreLeftAlone()
    {
        QTimer idle;
        idle.start(60000);
        AuthorizationWatchdog watchdog;
        watchdog.watch(&idle);
        m_failed = true;
        spin(700);
        m_failed = false;

        QVERIFY(runCheck(idle, -1, 2500) >= 2500);
        idle.stop();
        {
            const AuthorizationWatchdog::SlotScope inSlot(watchdog);
            m_failed = true;
            spin(700);
            m_failed = false;
        }
        idle.start(60000);
        QCOMPARE(m_ends, 0);
    }

    // The responder follows the idle timer that KAuth's helperMain hands it as a property.
    void responderWatchesKAuthsTimer()
    {
        PolicyKitDeviceRules responder;
        QTimer idle;
        idle.start(60000);
        runCheck(idle, 0, 300);
        QCOMPARE(m_ends, 0);

        responder.setProperty(KAuthInternals::IdleTimerProperty, QVariant::fromValue(&idle));
        QVERIFY(runCheck(idle, 0, 30000) < 100);
        QCOMPARE(m_ends, 1);
    }
};

QTEST_GUILESS_MAIN(AuthorizationWatchdogTest)

#include "authorizationwatchdogtest.moc"
