// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "admsandbox.h"

#include <pendingundo.h>

#include <QFile>
#include <QTest>

#include <memory>
#include <stdexcept>

using VexaAdm::PendingUndo;

// The file of switches waiting for their confirmation: what is read back as written, and
// that anything else in it is refused rather than undone on a guess.
class PendingUndoTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<AdmSandbox> m_sandbox;

    QString file() const
    {
        return QString::fromStdString(m_sandbox->paths().pendingUndoFile);
    }

private Q_SLOTS:
    void init()
    {
        m_sandbox = std::make_unique<AdmSandbox>();
        QVERIFY(m_sandbox->isValid());
    }

    void cleanup()
    {
        m_sandbox.reset();
    }

    void writtenIsReadBack()
    {
        QVERIFY(PendingUndo::read().empty()); // no file: nothing waits

        std::vector<PendingUndo::Entry> entries;
        PendingUndo::put(&entries, {PendingUndo::Switch::DeviceControl, "disabled", 1767459030, false});
        PendingUndo::put(&entries, {PendingUndo::Switch::Unlisted, "allow", 1767459090, true});
        // A second line for the same switch takes the place of the first.
        PendingUndo::put(&entries, {PendingUndo::Switch::DeviceControl, "enabled", 1767459031, false});
        QCOMPARE(int(entries.size()), 2);
        PendingUndo::write(entries);
        QCOMPARE(AdmSandbox::read(file()), QByteArray("unlisted allow 1767459090 undone\ndevice-control enabled 1767459031 pending\n"));
        QVERIFY(PendingUndo::read() == entries);
        QVERIFY(PendingUndo::find(entries, PendingUndo::Switch::Unlisted)->undone);

        PendingUndo::remove(&entries, PendingUndo::Switch::Unlisted);
        PendingUndo::remove(&entries, PendingUndo::Switch::DeviceControl);
        PendingUndo::write(entries);
        QVERIFY(!QFile::exists(file()));
        PendingUndo::write(entries); // removing a file that is gone is no error
    }

    void garbledFileIsRefused_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("unknown switch") << QByteArray("mac-control disabled 100 pending\n");
        QTest::newRow("an unlisted word for device control") << QByteArray("device-control allow 100 pending\n");
        QTest::newRow("a state word for unlisted devices") << QByteArray("unlisted enabled 100 pending\n");
        QTest::newRow("negative deadline") << QByteArray("device-control disabled -100 pending\n");
        QTest::newRow("deadline with letters") << QByteArray("device-control disabled 10x pending\n");
        QTest::newRow("deadline too large") << QByteArray("device-control disabled 9999999999999999999 pending\n");
        QTest::newRow("unknown status") << QByteArray("device-control disabled 100 waiting\n");
        QTest::newRow("no status") << QByteArray("device-control disabled 100\n");
        QTest::newRow("extra word") << QByteArray("device-control disabled 100 pending now\n");
        QTest::newRow("two lines for one switch") << QByteArray("device-control disabled 100 pending\ndevice-control enabled 200 pending\n");
        QTest::newRow("last line cut short") << QByteArray("device-control disabled 100 pending");
        QTest::newRow("empty line") << QByteArray("device-control disabled 100 pending\n\n");
    }

    void garbledFileIsRefused()
    {
        QFETCH(QByteArray, contents);
        QVERIFY(AdmSandbox::write(file(), contents));
        try {
            PendingUndo::read();
            QFAIL("the file was taken");
        } catch (const std::runtime_error &e) {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(file() + QLatin1String(": ")), e.what());
        }
    }
};

QTEST_GUILESS_MAIN(PendingUndoTest)

#include "pendingundotest.moc"
