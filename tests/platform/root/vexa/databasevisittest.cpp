// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

// A visit of the stored records (DevicesFile::visit, RulesFile::visit) reads what load()
// reads, in the same order, or refuses with load()'s message, or leaves the file to load().

#include "recorddump.h"

#include <vexa/databasedirectory_testing.h>
#include <vexa/devicesfile.h>
#include <vexa/error.h>
#include <vexa/rulesfile.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A record of the writer's form with that name; its "mode" can be made another value.
QByteArray deviceRecord(const char *name, const char *mode = "432")
{
    return QByteArray("{\"name\":\"") + name + "\",\"enabled\":true,\"description\":\"\",\"expressions\":[\"KERNEL==\\\"sd*\\\"\"],\"user\":\"root\","
        + "\"group\":\"disk\",\"mode\":" + mode + ",\"level\":0,\"categories\":1,\"success_audit\":0,\"failure_audit\":0,\"rules\":[\"r\"]}";
}

QByteArray devices(const QByteArray &records, const QByteArray &more = QByteArray())
{
    return "{\"format\":\"vexa-devices\",\"version\":1,\"records\":[" + records + "]" + more + "}\n";
}

// What load() reads: the records in map order, or its refusal.
std::string loaded()
{
    VEXA::DevicesFile &file = VEXA::DevicesFile::instance();
    try {
        file.load();
    } catch (const VEXA::Error &error) {
        return std::string("refused: ") + error.what();
    }
    const std::string text = dumpItems(file.items);
    freeItems(file.items);
    return text;
}

} // namespace

class DatabaseVisitTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        VEXA::DatabaseDirectoryTesting::setDirectory(m_dir->path().toStdString());
    }

    void cleanup()
    {
        VEXA::DatabaseDirectoryTesting::resetDirectory();
        m_dir.reset();
    }

    void visitReadsWhatLoadReads_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Whether the visit takes the file itself; otherwise it leaves it to load().
        QTest::addColumn<bool>("visits");

        const QByteArray a = deviceRecord("a");
        const QByteArray b = deviceRecord("b");
        const QByteArray c = deviceRecord("c");
        QTest::newRow("the writer's file") << devices(a + "," + b + "," + c) << true;
        QTest::newRow("no records") << devices(QByteArray()) << true;
        QTest::newRow("spaces and other key order") << QByteArray(
            "{ \"records\" : [ " + a + " ,\n " + c + " ], \"version\" : 1, \"format\" : \"vexa-devices\" }")
                                                    << true;
        QTest::newRow("names out of order") << devices(a + "," + c + "," + b) << false;
        QTest::newRow("a second record of a name") << devices(a + "," + b + "," + b) << false;
        // A later array replaces the records read before it.
        QTest::newRow("records given twice") << devices(a + "," + b, ",\"records\":[" + c + "]") << false;
        QTest::newRow("records replaced by a number") << devices(a, ",\"records\":1") << false;
        QTest::newRow("records replaced by an object") << devices(a, ",\"records\":{}") << true;
        QTest::newRow("a bad record after good ones") << devices(a + "," + deviceRecord("b", "\"0660\"") + "," + c) << true;
        QTest::newRow("a bad record out of order") << devices(c + "," + deviceRecord("b", "\"0660\"") + "," + a) << true;
        QTest::newRow("a wrong version") << QByteArray(devices(a).replace("\"version\":1", "\"version\":2")) << true;
        QTest::newRow("a syntax error at the end") << devices(a + "," + b) + "," << false;
    }

    // The property the commit relies on: what it renders from a visit is what it would render
    // from a load, and a file a visit does not take still gets load()'s verdict.
    void visitReadsWhatLoadReads()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, visits);
        QFile file(m_dir->path() + QStringLiteral("/devices.json"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        file.close();

        std::string visited;
        bool taken = false;
        try {
            taken = VEXA::DevicesFile::instance().visit([&visited](const VEXA::Dev &device) { visited += dumpRecord(device) + "\n"; });
        } catch (const VEXA::Error &error) {
            taken = true;
            visited = std::string("refused: ") + error.what();
        }
        QCOMPARE(taken, visits);
        if (taken) {
            QCOMPARE(visited, loaded());
        }
        QVERIFY(VEXA::DevicesFile::instance().items.empty());
    }

    void noFileHoldsNoRecord()
    {
        int devices = 0;
        int rules = 0;
        QVERIFY(VEXA::DevicesFile::instance().visit([&devices](const VEXA::Dev &) { ++devices; }));
        QVERIFY(VEXA::RulesFile::instance().visit([&rules](const VEXA::Rule &) { ++rules; }));
        QCOMPARE(devices + rules, 0);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(DatabaseVisitTest)
#include "databasevisittest.moc"
