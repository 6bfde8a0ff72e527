// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "admsandbox.h"

#include <pendingundo.h>
#include <pendingundo_testing.h>

#include <QFile>
#include <QTest>

#include <memory>

using VexaAdm::PendingUndo;

// Switches that undo themselves unless confirmed: the undo puts back only the switch, at
// its deadline, once; a confirmation in time keeps it, one after the deadline is told so.
// The clock is the test's, and the detached process is not started (its loop is run by
// the namespace test); "undo-pending" and the start of every privileged run stand in for it.
class UndoCommandTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<AdmSandbox> m_sandbox;
    std::int64_t m_now = 1767459000;
    int m_watchersStarted = 0;
    bool m_watcherStarts = true;

    int run(const QString &line, QString *out = nullptr, QString *err = nullptr)
    {
        return m_sandbox->run(AdmSandbox::words(line), out, err);
    }

    QString state()
    {
        QString out;
        run(QStringLiteral("state"), &out);
        return out.trimmed();
    }

    QString unlisted()
    {
        QString out;
        run(QStringLiteral("unlisted"), &out);
        return out.trimmed();
    }

    // What udev reads: the bytes of every rules file.
    QMap<QString, QByteArray> rulesFiles() const
    {
        QMap<QString, QByteArray> files;
        const auto all = m_sandbox->files();
        for (auto it = all.begin(); it != all.end(); ++it) {
            if (it.key().startsWith(QLatin1String("rules.d/"))) {
                files.insert(it.key(), it.value().bytes);
            }
        }
        return files;
    }

    QByteArray pendingFile() const
    {
        return AdmSandbox::read(QString::fromStdString(m_sandbox->paths().pendingUndoFile));
    }

    bool pendingFileExists() const
    {
        return QFile::exists(QString::fromStdString(m_sandbox->paths().pendingUndoFile));
    }

private Q_SLOTS:
    void init()
    {
        m_sandbox = std::make_unique<AdmSandbox>();
        QVERIFY(m_sandbox->isValid());
        m_now = 1767459000;
        m_watchersStarted = 0;
        m_watcherStarts = true;
        VexaAdm::PendingUndoTesting::setClock([this] { return m_now; });
        VexaAdm::PendingUndoTesting::setWatcherStarter([this] {
            ++m_watchersStarted;
            return m_watcherStarts;
        });
        QCOMPARE(run(QStringLiteral("device add stick --user root --group disk --mode 0600 --expression KERNEL==sd*")), 0);
    }

    void cleanup()
    {
        VexaAdm::PendingUndoTesting::reset();
        m_sandbox.reset();
    }

    // Each switch, not confirmed: in force until its deadline, then exactly as before it,
    // and a confirmation after that says it came too late.
    void unconfirmedSwitchIsUndone_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("device control on") << QString() << QStringLiteral("state enable --confirm-within 30") << QStringLiteral("state confirm")
                                           << QStringLiteral("state") << QStringLiteral("disabled") << QStringLiteral("enabled");
        QTest::newRow("unlisted storage") << QStringLiteral("state enable") << QStringLiteral("unlisted storage --confirm-within 30")
                                          << QStringLiteral("unlisted confirm") << QStringLiteral("unlisted") << QStringLiteral("allow")
                                          << QStringLiteral("storage");
        QTest::newRow("unlisted usb, from storage") << QStringLiteral("state enable;unlisted storage") << QStringLiteral("unlisted usb --confirm-within 30")
                                                    << QStringLiteral("unlisted confirm") << QStringLiteral("unlisted") << QStringLiteral("storage")
                                                    << QStringLiteral("usb");
    }

    void unconfirmedSwitchIsUndone()
    {
        QFETCH(QString, setup);
        QFETCH(QString, command);
        QFETCH(QString, confirm);
        QFETCH(QString, query);
        QFETCH(QString, before);
        QFETCH(QString, after);
        for (const QString &line : setup.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            QCOMPARE(run(line), 0);
        }
        const QString queried = query == QLatin1String("state") ? state() : unlisted();
        QCOMPARE(queried, before);
        const QMap<QString, QByteArray> rulesBefore = rulesFiles();

        QString out;
        QCOMPARE(run(command, &out), 0);
        QVERIFY2(out.contains(QLatin1String("confirm within 30 seconds")), qPrintable(out));
        QCOMPARE(m_watchersStarted, 1);
        QCOMPARE(query == QLatin1String("state") ? state() : unlisted(), after);
        QVERIFY(rulesFiles() != rulesBefore);

        // The deadline is at least the 30 s asked for.
        m_now += 30;
        QCOMPARE(run(QStringLiteral("undo-pending")), 0);
        QCOMPARE(query == QLatin1String("state") ? state() : unlisted(), after);

        m_now += 2;
        QString err;
        QCOMPARE(run(QStringLiteral("undo-pending"), nullptr, &err), 0);
        QVERIFY2(err.contains(QLatin1String("was not confirmed in time and was undone")), qPrintable(err));
        QCOMPARE(query == QLatin1String("state") ? state() : unlisted(), before);
        QCOMPARE(rulesFiles(), rulesBefore);

        QCOMPARE(run(confirm, &out, &err), 10);
        QVERIFY2(err.contains(QLatin1String("too late")), qPrintable(err));
        QVERIFY(!pendingFileExists());
        QCOMPARE(run(confirm, &out, &err), 11);
        QCOMPARE(query == QLatin1String("state") ? state() : unlisted(), before);
    }

    void confirmedSwitchStays()
    {
        QCOMPARE(run(QStringLiteral("state enable --confirm-within 30")), 0);
        const QMap<QString, QByteArray> rulesOn = rulesFiles();
        m_now += 29;
        QString out;
        QCOMPARE(run(QStringLiteral("state confirm"), &out), 0);
        QCOMPARE(out, QStringLiteral("switch of device control confirmed\n"));
        QVERIFY(!pendingFileExists());
        m_now += 100;
        QCOMPARE(run(QStringLiteral("undo-pending --all")), 0);
        QCOMPARE(state(), QStringLiteral("enabled"));
        QCOMPARE(rulesFiles(), rulesOn);
    }

    // The detached process has not woken yet: the deadline counts, not who undoes.
    void confirmationAfterTheDeadlineUndoes()
    {
        QCOMPARE(run(QStringLiteral("state enable --confirm-within 2")), 0);
        m_now += 3;
        QVERIFY(pendingFile().endsWith(" pending\n"));
        QString err;
        QCOMPARE(run(QStringLiteral("state confirm"), nullptr, &err), 10);
        QVERIFY2(err.contains(QLatin1String("too late")), qPrintable(err));
        QCOMPARE(state(), QStringLiteral("disabled"));
    }

    // Two switches before a confirmation: the undo goes back to before the first, at the
    // later deadline; the two settings wait apart.
    void switchesWaitingTogether()
    {
        QCOMPARE(run(QStringLiteral("state enable --confirm-within 30")), 0);
        m_now += 10;
        QCOMPARE(run(QStringLiteral("state enable --confirm-within 30")), 0);
        QCOMPARE(run(QStringLiteral("unlisted storage --confirm-within 60")), 0);
        QCOMPARE(pendingFile(), QByteArray("device-control disabled 1767459041 pending\nunlisted allow 1767459071 pending\n"));

        m_now += 25; // past the first deadline, before the second
        QCOMPARE(run(QStringLiteral("undo-pending")), 0);
        QCOMPARE(state(), QStringLiteral("enabled"));
        m_now += 10;
        QCOMPARE(run(QStringLiteral("undo-pending")), 0);
        QCOMPARE(state(), QStringLiteral("disabled"));
        QCOMPARE(unlisted(), QStringLiteral("storage"));
        QCOMPARE(run(QStringLiteral("unlisted confirm")), 0);
        m_now += 100;
        QCOMPARE(run(QStringLiteral("undo-pending")), 0);
        QCOMPARE(unlisted(), QStringLiteral("storage"));
        QCOMPARE(run(QStringLiteral("state confirm")), 10);
    }

    // Records changed while the switch waits are the administrator's: the undo puts back
    // the switch only, and the records come into force with the next switch on.
    void editsWhileWaitingStay()
    {
        QCOMPARE(run(QStringLiteral("state enable --confirm-within 30")), 0);
        QCOMPARE(run(QStringLiteral("device add camera --user root --group video --expression KERNEL==video*")), 0);
        QVERIFY(AdmSandbox::read(QString::fromStdString(m_sandbox->paths().rulesFile)).contains("camera"));
        m_now += 31;
        // Any privileged run first undoes what is overdue: here the listing.
        QString out;
        QCOMPARE(run(QStringLiteral("device list"), &out), 0);
        QVERIFY2(out.contains(QLatin1String("camera")), qPrintable(out));
        QCOMPARE(state(), QStringLiteral("disabled"));
        QVERIFY(!AdmSandbox::read(QString::fromStdString(m_sandbox->paths().rulesFile)).contains("camera"));
        QCOMPARE(run(QStringLiteral("state enable")), 0);
        const QByteArray rules = AdmSandbox::read(QString::fromStdString(m_sandbox->paths().rulesFile));
        QVERIFY(rules.contains("camera") && rules.contains("stick"));
    }

    // A switch without a confirmation window is the administrator's decision: the waiting
    // undo is dropped.
    void plainSwitchReplacesTheUndo_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("kept");
        QTest::newRow("state disable") << QStringLiteral("state enable --confirm-within 30") << QStringLiteral("state disable") << QStringLiteral("disabled");
        QTest::newRow("state enable") << QStringLiteral("state enable --confirm-within 30") << QStringLiteral("state enable") << QStringLiteral("enabled");
        QTest::newRow("unlisted usb") << QStringLiteral("unlisted storage --confirm-within 30") << QStringLiteral("unlisted usb") << QStringLiteral("usb");
    }

    void plainSwitchReplacesTheUndo()
    {
        QFETCH(QString, command);
        QFETCH(QString, plain);
        QFETCH(QString, kept);
        QCOMPARE(run(command), 0);
        QCOMPARE(run(plain), 0);
        QVERIFY(!pendingFileExists());
        m_now += 100;
        QCOMPARE(run(QStringLiteral("undo-pending")), 0);
        QCOMPARE(plain.startsWith(QLatin1String("state")) ? state() : unlisted(), kept);
    }

    void revertUndoesAtOnce()
    {
        const QMap<QString, QByteArray> rulesOff = rulesFiles();
        QCOMPARE(run(QStringLiteral("state enable --confirm-within 30")), 0);
        QCOMPARE(run(QStringLiteral("state revert")), 0);
        QCOMPARE(state(), QStringLiteral("disabled"));
        QCOMPARE(rulesFiles(), rulesOff);
        QVERIFY(!pendingFileExists());
        QCOMPARE(run(QStringLiteral("state revert")), 11);

        // After the deadline the revert finds it undone, and says nothing went wrong.
        QCOMPARE(run(QStringLiteral("state enable --confirm-within 30")), 0);
        m_now += 40;
        QCOMPARE(run(QStringLiteral("state revert")), 0);
        QCOMPARE(state(), QStringLiteral("disabled"));
        QVERIFY(!pendingFileExists());
    }

    // At boot nobody is left to confirm: every waiting switch is undone, deadline or not.
    void bootUndoesEveryWaitingSwitch()
    {
        QCOMPARE(run(QStringLiteral("state enable --confirm-within 30")), 0);
        QCOMPARE(run(QStringLiteral("unlisted storage --confirm-within 30")), 0);
        QCOMPARE(run(QStringLiteral("undo-pending --all")), 0);
        QCOMPARE(state(), QStringLiteral("disabled"));
        QCOMPARE(unlisted(), QStringLiteral("allow"));
    }

    // Nothing may stay switched with nothing to undo it.
    void noWatcherNoSwitch()
    {
        const QMap<QString, QByteArray> rulesOff = rulesFiles();
        m_watcherStarts = false;
        QString err;
        QCOMPARE(run(QStringLiteral("state enable --confirm-within 30"), nullptr, &err), 4);
        QVERIFY2(err.contains(QLatin1String("undone now")), qPrintable(err));
        QCOMPARE(state(), QStringLiteral("disabled"));
        QCOMPARE(rulesFiles(), rulesOff);
        QVERIFY(!pendingFileExists());
    }

    // A garbled file of waiting switches: nothing is switched on a guess, and switching
    // off still works.
    void garbledPendingFile()
    {
        QVERIFY(AdmSandbox::write(QString::fromStdString(m_sandbox->paths().pendingUndoFile), "device-control maybe 1 pending\n"));
        QString err;
        QCOMPARE(run(QStringLiteral("state enable --confirm-within 30"), nullptr, &err), 3);
        QVERIFY2(err.contains(QLatin1String("not switched")), qPrintable(err));
        QCOMPARE(state(), QStringLiteral("disabled"));
        QCOMPARE(run(QStringLiteral("state confirm")), 3);
        QCOMPARE(run(QStringLiteral("state enable")), 0);
        QCOMPARE(run(QStringLiteral("state disable")), 0);
        QCOMPARE(state(), QStringLiteral("disabled"));
    }

    void usageAndPermissions_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("privileged");
        QTest::addColumn<int>("code");
        QTest::newRow("no seconds") << QStringLiteral("state enable --confirm-within") << true << 64;
        QTest::newRow("zero seconds") << QStringLiteral("state enable --confirm-within 0") << true << 64;
        QTest::newRow("too many seconds") << QStringLiteral("state enable --confirm-within 601") << true << 64;
        QTest::newRow("seconds with a sign") << QStringLiteral("state enable --confirm-within +30") << true << 64;
        QTest::newRow("switching off with a window") << QStringLiteral("state disable --confirm-within 30") << true << 64;
        QTest::newRow("allowing with a window") << QStringLiteral("unlisted allow --confirm-within 30") << true << 64;
        QTest::newRow("two windows") << QStringLiteral("unlisted usb --confirm-within 30 --confirm-within 20") << true << 64;
        QTest::newRow("confirm with a word") << QStringLiteral("state confirm now") << true << 64;
        QTest::newRow("undo-pending with a word") << QStringLiteral("undo-pending --force") << true << 64;
        QTest::newRow("not root: switch") << QStringLiteral("state enable --confirm-within 30") << false << 77;
        QTest::newRow("not root: confirm") << QStringLiteral("state confirm") << false << 77;
        QTest::newRow("not root: unlisted revert") << QStringLiteral("unlisted revert") << false << 77;
        QTest::newRow("not root: undo-pending") << QStringLiteral("undo-pending --all") << false << 77;
    }

    void usageAndPermissions()
    {
        QFETCH(QString, command);
        QFETCH(bool, privileged);
        QFETCH(int, code);
        const auto filesBefore = m_sandbox->files();
        QString err;
        QCOMPARE(m_sandbox->run(AdmSandbox::words(command), nullptr, &err, privileged), code);
        QVERIFY(!err.isEmpty());
        QCOMPARE(m_watchersStarted, 0);
        QVERIFY(m_sandbox->files() == filesBefore);
    }
};

QTEST_GUILESS_MAIN(UndoCommandTest)

#include "undocommandtest.moc"
