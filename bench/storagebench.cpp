// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Loading the device-access database: the library's own load() of both files against the
// storage's updateRules() + updateDevices() of the same files, and how both grow with 10x
// the data. Run one size per process to read its peak memory, e.g.
//   storagebench compare:10000      storagebench compare:100000
// The "smoke" row (ctest) only checks that the generated database loads completely.

#include "databasewriter.h"
#include "devicesandrulesdatastorage.h"
#include "kauthrunner_testing.h"

#include <vexa/databasedirectory_testing.h>
#include <vexa/devicesfile.h>
#include <vexa/rulesfile.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>

namespace {
struct Size
{
    int devices;
    int rules;
};

// The library leaves the loaded records to the reader.
void releaseLibraryItems()
{
    auto &devices = VEXA::DevicesFile::instance().items;
    for (auto &entry : devices) {
        delete entry.second;
    }
    devices.clear();
    auto &rules = VEXA::RulesFile::instance().items;
    for (auto &entry : rules) {
        delete entry.second;
    }
    rules.clear();
}

long peakRssKiB()
{
    struct rusage usage
    {
    };
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
} // namespace

Q_DECLARE_METATYPE(Size)

class StorageBench : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void libraryLoad_data();
    void libraryLoad();
    void storageLoad_data();
    void storageLoad();
    void compare_data();
    void compare();

private:
    void sizes();
    // Generates the database of that size once per run and points the library at it.
    QString prepare(const Size &size);

    std::map<std::pair<int, int>, std::unique_ptr<QTemporaryDir>> m_databases;
    // By data tag.
    std::map<QByteArray, qint64> m_libraryNs;
    std::map<QByteArray, qint64> m_storageNs;
    std::map<QByteArray, qint64> m_reloadNs;
};

void StorageBench::initTestCase()
{
    // The storage never asks the helper here, but keep any stray request off the bus.
    KAuthRunnerTesting::setExecutor([](const KAuth::Action &action) { return KAuthRunnerTesting::answer(action, KAuthRunner::Result()); });
}

void StorageBench::cleanupTestCase()
{
    VEXA::DatabaseDirectoryTesting::resetDirectory();
    KAuthRunnerTesting::resetExecutor();
}

void StorageBench::sizes()
{
    QTest::addColumn<Size>("size");
    QTest::newRow("smoke") << Size{200, 20};
    QTest::newRow("10000") << Size{10000, 1000};
    QTest::newRow("100000") << Size{100000, 1000};
    QTest::newRow("100000x10000") << Size{100000, 10000};
}

QString StorageBench::prepare(const Size &size)
{
    auto &dir = m_databases[{size.devices, size.rules}];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        if (!dir->isValid()) {
            return QString();
        }
        QElapsedTimer timer;
        timer.start();
        if (!DatabaseWriter::write(dir->path(), size.devices, size.rules)) {
            return QString();
        }
        qInfo("generated %d devices and %d rules in %lld ms", size.devices, size.rules, timer.elapsed());
    }
    VEXA::DatabaseDirectoryTesting::setDirectory(dir->path().toStdString());
    return dir->path();
}

void StorageBench::libraryLoad_data()
{
    sizes();
}

void StorageBench::libraryLoad()
{
    QFETCH(Size, size);
    QVERIFY(!prepare(size).isEmpty());
    QBENCHMARK
    {
        VEXA::RulesFile::instance().load();
        VEXA::DevicesFile::instance().load();
        QCOMPARE(int(VEXA::DevicesFile::instance().items.size()), size.devices);
        releaseLibraryItems();
    }
}

void StorageBench::storageLoad_data()
{
    sizes();
}

void StorageBench::storageLoad()
{
    QFETCH(Size, size);
    QVERIFY(!prepare(size).isEmpty());
    DevicesAndRulesDataStorage storage;
    QBENCHMARK
    {
        storage.updateRules();
        storage.updateDevices();
    }
    QCOMPARE(storage.devices().size(), size.devices);
}

void StorageBench::compare_data()
{
    sizes();
}

// Best of several runs of each, timed in the same process on the same files. The storage is
// timed twice per run: loading into a new storage, and reloading it (as the module does after
// every change), which also frees the previous lists.
void StorageBench::compare()
{
    QFETCH(Size, size);
    QVERIFY(!prepare(size).isEmpty());
    const int runs = 5;

    qint64 library = std::numeric_limits<qint64>::max();
    qint64 cold = std::numeric_limits<qint64>::max();
    qint64 reload = std::numeric_limits<qint64>::max();
    QElapsedTimer timer;
    for (int run = 0; run < runs; ++run) {
        timer.start();
        VEXA::RulesFile::instance().load();
        VEXA::DevicesFile::instance().load();
        library = std::min(library, timer.nsecsElapsed());
        QCOMPARE(int(VEXA::RulesFile::instance().items.size()), size.rules);
        QCOMPARE(int(VEXA::DevicesFile::instance().items.size()), size.devices);
        releaseLibraryItems();

        auto storage = std::make_unique<DevicesAndRulesDataStorage>();
        QSignalSpy errors(storage.get(), &DevicesAndRulesDataStorage::error);
        timer.start();
        storage->updateRules();
        storage->updateDevices();
        cold = std::min(cold, timer.nsecsElapsed());

        timer.start();
        storage->updateRules();
        storage->updateDevices();
        reload = std::min(reload, timer.nsecsElapsed());

        // The whole database arrived, with every expression and link resolved.
        QCOMPARE(errors.count(), 0);
        if (run == 0) {
            QCOMPARE(storage->rules().size(), size.rules);
            QCOMPARE(storage->devices().size(), size.devices);
            for (const Device &device : storage->devices()) {
                QCOMPARE(device.expressions().size(), 5);
                QCOMPARE(device.rules().size(), 3);
            }
            for (const Rule &rule : storage->rules()) {
                QCOMPARE(rule.expressions().size(), 3);
            }
        }
    }

    const QByteArray tag = QTest::currentDataTag();
    m_libraryNs[tag] = library;
    m_storageNs[tag] = cold;
    m_reloadNs[tag] = reload;
    qInfo("%d devices, %d rules: library load %.1f ms; storage load %.1f ms (ratio %.2f), reload %.1f ms (ratio %.2f); peak RSS so far %ld KiB",
        size.devices,
        size.rules,
        library / 1e6,
        cold / 1e6,
        double(cold) / double(library),
        reload / 1e6,
        double(reload) / double(library),
        peakRssKiB());

    if (size.devices < 10000) {
        return; // the smoke run checks completeness only
    }
    QVERIFY2(double(cold) / double(library) <= 3.0, "storage load above 3x the library's load");
    QVERIFY2(double(reload) / double(library) <= 3.0, "storage reload above 3x the library's load");

    // Against the 10,000-device run, when both ran in this process. Like for like: the library
    // and the storage each load into empty structures; the reload figure is reported beside.
    if ((tag == "100000" || tag == "100000x10000") && m_storageNs.count("10000")) {
        const double growth = double(m_storageNs[tag]) / double(m_storageNs["10000"]);
        qInfo("%s: storage load took %.2fx the time of the 10000-device run (reload %.2fx, library load %.2fx)",
            tag == "100000" ? "10x the devices" : "10x the devices and rules",
            growth,
            double(m_reloadNs[tag]) / double(m_reloadNs["10000"]),
            double(m_libraryNs[tag]) / double(m_libraryNs["10000"]));
        if (tag == "100000") {
            QVERIFY2(growth <= 12.0, qPrintable(QStringLiteral("10x the devices took %1x the time").arg(growth)));
        }
    }
}

QTEST_GUILESS_MAIN(StorageBench)
#include "storagebench.moc"
