// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Opening the settings module against loading the same database into the storage alone:
// load() until both lists are shown, and the reload after a successful apply against the
// storage's own reload. Both ratios come from one process; the peak memory is printed
// with them. Meaningful figures need a build without sanitizers (CMAKE_BUILD_TYPE=Release):
//   modulebench compare:10000
// The "smoke" row (ctest) only checks that the module shows the whole generated database.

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

#include <algorithm>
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
            module.resize(800, 700);
            // As a host does: show, then load(); the showing queues a second load() (the
            // Reset path), which runs inside the timed span too.
            timer.start();
            module.show();
            module.load();
            showPending(&module);
            moduleOpen = std::min(moduleOpen, timer.nsecsElapsed());
            QVERIFY(QTest::qWaitForWindowExposed(&module));
            QVERIFY(listsShow(module, devices, rules));

            // A successful apply of an open rule editor reloads both lists.
            const QString rule = module.findChild<QTreeView *>(QStringLiteral("treeViewRules"))->model()->index(0, 0).data().toString();
            QVERIFY(QMetaObject::invokeMethod(&module, "selectRuleByName", Q_ARG(QString, rule)));
            auto *stack = module.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
            QVERIFY(stack->currentIndex() > 1);
            showPending(&module);
            timer.start();
            module.save();
            showPending(&module);
            moduleReload = std::min(moduleReload, timer.nsecsElapsed());
            const QList<KMessageWidget *> shown = module.messagesManager()->messages();
            if (!shown.isEmpty() && !shown.last()->actions().isEmpty()) {
                shown.last()->actions().first()->trigger(); // the details, for the failure text
            }
            QVERIFY2(stack->currentIndex() == 0, qPrintable(shown.isEmpty() ? QStringLiteral("the editor stayed open") : shown.last()->text()));
            QVERIFY(listsShow(module, devices, rules));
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
};

QTEST_MAIN(ModuleBench)
#include "modulebench.moc"
