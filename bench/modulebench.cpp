// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Opening the settings module against loading the same database into the storage alone:
// load() until both lists are shown, and the reload after a successful apply against the
// storage's own reload. Both ratios come from one process; the peak memory is printed
// with them. The memory rows give the heap the module holds per device once its lists are
// shown, and again after the reload. Meaningful figures need a build without sanitizers
// (CMAKE_BUILD_TYPE=Release):
//   modulebench compare:10000 memory:10000
// The "smoke" rows (ctest) only check that the module shows the whole generated database.

#include "databasewriter.h"
#include "devicerulesmodule.h"
#include "devicesandrulesdatastorage.h"
#include "kauthrunner_testing.h"
#include "messagesmanager.h"

#include <vexa/databasedirectory_testing.h>

#include <KMessageWidget>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <sys/resource.h>

// GCC says AddressSanitizer with a macro, Clang with a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define MODULEBENCH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MODULEBENCH_ASAN 1
#endif
#endif

#if defined(MODULEBENCH_ASAN)
// The sanitizer runtime's own count; GCC ships the runtime without its interface headers.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

namespace {
long peakRssKiB()
{
    struct rusage usage
    {
    };
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The bytes the process's heap hands out now: every chunk in use, with the allocator's own
// header and rounding, in every arena and in separate mappings. Unlike the resident set it
// drops again when memory is freed, so a difference is what was allocated in between and is
// still held, not what a transient peak (the database library's parse) left mapped.
// Under AddressSanitizer, which replaces the allocator, its count of live bytes.
long long heapInUse()
{
#if defined(MODULEBENCH_ASAN)
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks) + static_cast<long long>(info.hblkhd);
#endif
}

// The resident set now (not its peak), for comparison with the heap figure.
long residentKiB()
{
    long pages = 0;
    long resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "re")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Until every pending layout and paint of the window has run: the lists are on screen.
void showPending(QWidget *window)
{
    QApplication::processEvents();
    window->repaint();
    QApplication::processEvents();
}

bool listsShow(DeviceRulesModule &module, int devices, int rules)
{
    auto *deviceView = module.findChild<QTreeView *>(QStringLiteral("treeViewDevice"));
    auto *ruleView = module.findChild<QTreeView *>(QStringLiteral("treeViewRules"));
    return deviceView && ruleView && deviceView->model()->rowCount() == devices && ruleView->model()->rowCount() == rules && deviceView->isVisible();
}
} // namespace

class ModuleBench : public QObject
{
    Q_OBJECT

    // As a host does: show, then load(); the showing queues a second load() (the Reset
    // path), which runs inside the timed span too.
    static void open(DeviceRulesModule &module, int devices, int rules, qint64 &elapsed)
    {
        module.resize(800, 700);
        QElapsedTimer timer;
        timer.start();
        module.show();
        module.load();
        showPending(&module);
        elapsed = timer.nsecsElapsed();
        QVERIFY(QTest::qWaitForWindowExposed(&module));
        QVERIFY(listsShow(module, devices, rules));
    }

    // A successful apply of an open rule editor reloads both lists; elapsed is the apply.
    static void applyRuleEditor(DeviceRulesModule &module, int devices, int rules, qint64 &elapsed)
    {
        const QString rule = module.findChild<QTreeView *>(QStringLiteral("treeViewRules"))->model()->index(0, 0).data().toString();
        QVERIFY(QMetaObject::invokeMethod(&module, "selectRuleByName", Q_ARG(QString, rule)));
        auto *stack = module.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
        QVERIFY(stack->currentIndex() > 1);
        showPending(&module);
        QElapsedTimer timer;
        timer.start();
        module.save();
        showPending(&module);
        elapsed = timer.nsecsElapsed();
        const QList<KMessageWidget *> shown = module.messagesManager()->messages();
        if (!shown.isEmpty() && !shown.last()->actions().isEmpty()) {
            shown.last()->actions().first()->trigger(); // the details, for the failure text
        }
        QVERIFY2(stack->currentIndex() == 0, qPrintable(shown.isEmpty() ? QStringLiteral("the editor stayed open") : shown.last()->text()));
        QVERIFY(listsShow(module, devices, rules));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Every request succeeds at once: the figures are the module's own work.
        KAuthRunnerTesting::setExecutor([](const KAuth::Action &action) { return KAuthRunnerTesting::answer(action, KAuthRunner::Result()); });
    }

    void cleanupTestCase()
    {
        VEXA::DatabaseDirectoryTesting::resetDirectory();
        KAuthRunnerTesting::resetExecutor();
    }

    void compare_data()
    {
        QTest::addColumn<int>("devices");
        QTest::addColumn<int>("rules");
        QTest::newRow("smoke") << 200 << 20;
        QTest::newRow("10000") << 10000 << 1000;
    }

    void compare()
    {
        QFETCH(int, devices);
        QFETCH(int, rules);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(DatabaseWriter::write(dir.path(), devices, rules));
        VEXA::DatabaseDirectoryTesting::setDirectory(dir.path().toStdString());

        const int runs = 5;
        qint64 storageLoad = std::numeric_limits<qint64>::max();
        qint64 storageReload = std::numeric_limits<qint64>::max();
        qint64 moduleOpen = std::numeric_limits<qint64>::max();
        qint64 moduleReload = std::numeric_limits<qint64>::max();
        QElapsedTimer timer;
        for (int run = 0; run < runs; ++run) {
            {
                DevicesAndRulesDataStorage storage;
                timer.start();
                storage.update();
                storageLoad = std::min(storageLoad, timer.nsecsElapsed());
                timer.start();
                storage.update();
                storageReload = std::min(storageReload, timer.nsecsElapsed());
                QCOMPARE(storage.devices().size(), devices);
            }

            DeviceRulesModule module(nullptr, {});
            qint64 elapsed = 0;
            open(module, devices, rules, elapsed);
            if (QTest::currentTestFailed()) {
                return;
            }
            moduleOpen = std::min(moduleOpen, elapsed);
            applyRuleEditor(module, devices, rules, elapsed);
            if (QTest::currentTestFailed()) {
                return;
            }
            moduleReload = std::min(moduleReload, elapsed);
        }

        const double openRatio = double(moduleOpen) / double(storageLoad);
        const double reloadRatio = double(moduleReload) / double(storageReload);
        qInfo("%d devices, %d rules: storage load %.1f ms, module open %.1f ms (ratio %.2f); storage reload %.1f ms, module reload %.1f ms (ratio %.2f); "
              "peak RSS %ld KiB",
            devices,
            rules,
            storageLoad / 1e6,
            moduleOpen / 1e6,
            openRatio,
            storageReload / 1e6,
            moduleReload / 1e6,
            reloadRatio,
            peakRssKiB());
        if (devices < 10000) {
            return; // the smoke run checks completeness only
        }
        QVERIFY2(openRatio <= 1.5, "opening the module took above 1.5x the storage load");
        QVERIFY2(reloadRatio <= 1.5, "the reload after an apply took above 1.5x the storage reload");
    }

    void memory_data()
    {
        compare_data();
    }

    // What the module holds per device: the heap in use with the lists shown, less the heap
    // before the module was made, over the number of devices. Everything the module made
    // counts (widgets, form, models, storage); the rules, a tenth of the devices, are
    // charged to the devices too. Run alone, the first module of the process also pays for
    // the style's and fonts' caches, which only makes the figure larger.
    void memory()
    {
        QFETCH(int, devices);
        QFETCH(int, rules);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(DatabaseWriter::write(dir.path(), devices, rules));
        VEXA::DatabaseDirectoryTesting::setDirectory(dir.path().toStdString());

        const long long heapBefore = heapInUse();
        const long residentBefore = residentKiB();
        auto module = std::make_unique<DeviceRulesModule>(nullptr, QVariantList());
        qint64 elapsed = 0;
        open(*module, devices, rules, elapsed);
        if (QTest::currentTestFailed()) {
            return;
        }
        const long long heapOpen = heapInUse() - heapBefore;
        const long residentOpen = residentKiB() - residentBefore;
        applyRuleEditor(*module, devices, rules, elapsed);
        if (QTest::currentTestFailed()) {
            return;
        }
        const long long heapReloaded = heapInUse() - heapBefore;
        module.reset();
        const long long heapLeft = heapInUse() - heapBefore;

        const double perDeviceOpen = double(heapOpen) / devices;
        const double perDeviceReloaded = double(heapReloaded) / devices;
        // The resident set also keeps what the allocator left mapped after a transient peak.
        qInfo("%d devices, %d rules: heap held by the module %.0f B per device when shown, %.0f B after the reload "
              "(resident set grew %.0f B per device when shown); after it was destroyed %lld B",
            devices,
            rules,
            perDeviceOpen,
            perDeviceReloaded,
            residentOpen * 1024.0 / devices,
            heapLeft);
        // The lists are held at least once: far more than nothing.
        QVERIFY2(perDeviceOpen > 200 && perDeviceReloaded > 200, "the heap figure measures nothing");
        if (devices < 10000) {
            return;
        }
        QVERIFY2(perDeviceOpen <= 3072, "the module holds more than 3 KB per device");
        QVERIFY2(perDeviceReloaded <= 3072, "after a reload the module holds more than 3 KB per device");
    }
};

QTEST_MAIN(ModuleBench)
#include "modulebench.moc"
