// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "switchconfirmdialog.h"
#include "switchconfirmdialog_testing.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// The countdown after a switch: only Keep keeps; the countdown reaching 0, Revert, Escape
// and Enter on the default button revert.
class SwitchConfirmDialogTest : public QObject
{
    Q_OBJECT

private:
    static QString countdown(const SwitchConfirmDialog &dialog)
    {
        return dialog.findChild<QLabel *>(QStringLiteral("labelCountdown"))->text();
    }

private Q_SLOTS:
    void init()
    {
        SwitchConfirmDialogTesting::setSecondMs(40);
    }

    void cleanup()
    {
        SwitchConfirmDialogTesting::reset();
    }

    void countdownReachingZeroReverts()
    {
        SwitchConfirmDialog dialog(QStringLiteral("Keep it?"), 3);
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("labelSwitchQuestion"))->text(), QStringLiteral("Keep it?"));
        QCOMPARE(countdown(dialog), QStringLiteral("Reverting in 3 seconds."));
        QStringList seen;
        QTimer watch;
        watch.callOnTimeout([&] {
            if (seen.isEmpty() || seen.last() != countdown(dialog)) {
                seen << countdown(dialog);
            }
        });
        watch.start(2);
        QElapsedTimer took;
        took.start();
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        // Three seconds of 40 ms each, not fewer.
        QVERIFY2(took.elapsed() >= 110, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(dialog.secondsLeft(), 0);
        const QStringList counted{
            QStringLiteral("Reverting in 3 seconds."), QStringLiteral("Reverting in 2 seconds."), QStringLiteral("Reverting in 1 second.")};
        QVERIFY2(seen.mid(0, 3) == counted, qPrintable(seen.join(QLatin1Char('|'))));
    }

    void answers_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("result");
        QTest::newRow("Keep") << "buttonKeep" << int(QDialog::Accepted);
        QTest::newRow("Revert") << "buttonRevert" << int(QDialog::Rejected);
        QTest::newRow("Escape") << "escape" << int(QDialog::Rejected);
        QTest::newRow("Enter: Revert is the default") << "enter" << int(QDialog::Rejected);
    }

    void answers()
    {
        QFETCH(QString, action);
        SwitchConfirmDialog dialog(QStringLiteral("Keep it?"), 30);
        QTimer::singleShot(60, &dialog, [&] {
            if (action == QLatin1String("escape")) {
                QTest::keyClick(&dialog, Qt::Key_Escape);
            } else if (action == QLatin1String("enter")) {
                QTest::keyClick(&dialog, Qt::Key_Return);
            } else {
                dialog.findChild<QPushButton *>(action)->click();
            }
        });
        QTEST(dialog.exec(), "result");
        // Answered before the countdown ended, and it stopped there.
        QVERIFY(dialog.secondsLeft() > 0);
        const int left = dialog.secondsLeft();
        QTest::qWait(100);
        QCOMPARE(dialog.secondsLeft(), left);
    }

    // No time left: nothing can be kept.
    void noTimeLeft()
    {
        SwitchConfirmDialog dialog(QStringLiteral("Keep it?"), 0);
        QTimer::singleShot(200, &dialog, [&] { dialog.findChild<QPushButton *>(QStringLiteral("buttonKeep"))->click(); });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    }

    // Texts a person can read: the question wraps, the countdown shows in full.
    void dialogIsReadable()
    {
        SwitchConfirmDialog dialog(QStringLiteral("Device connectivity control is now on. Do the keyboard, the mouse, the screen and the sound still work? "
                                                  "Keep it on, or it is switched off again."),
            30);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        for (auto *label : dialog.findChildren<QLabel *>()) {
            QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->objectName()));
        }
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Keep the New Setting?"));
    }
};

QTEST_MAIN(SwitchConfirmDialogTest)

#include "switchconfirmdialogtest.moc"
