// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "crashoperations.h"
#include "recorddump.h"

#include <vexa/databasedirectory_testing.h>
#include <vexa/devicesfile.h>
#include <vexa/error.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>
#include <set>

namespace {

const QString Writer = QStringLiteral(VEXA_TEST_WRITER);

// The loaded database of a directory, or the error text when it does not load.
std::string databaseIn(const QString &directory)
{
    VEXA::DatabaseDirectoryTesting::setDirectory(directory.toStdString());
    VEXA::DevicesFile &file = VEXA::DevicesFile::instance();
    std::string result;
    try {
        file.load();
        result = dumpItems(file.items);
    } catch (const std::exception &error) {
        result = std::string("LOAD FAILED: ") + error.what();
    }
    freeItems(file.items);
    VEXA::DatabaseDirectoryTesting::resetDirectory();
    return result;
}

void applyIn(const QString &directory, long index)
{
    VEXA::DatabaseDirectoryTesting::setDirectory(directory.toStdString());
    applyCrashOperation(VEXA::DevicesFile::instance(), index);
    VEXA::DatabaseDirectoryTesting::resetDirectory();
}

} // namespace

class VexaReliabilityTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        VEXA::DatabaseDirectoryTesting::resetDirectory();
    }

    // A writer killed at any moment leaves the state before or after the write it was in.
    void killedWriterLeavesOldOrNewState()
    {
        QTemporaryDir database;
        QTemporaryDir model; // replays the same steps unharmed
        QVERIFY(database.isValid() && model.isValid());
        const QString modelFile = model.filePath(QStringLiteral("devices.json"));
        const QString databaseFile = database.filePath(QStringLiteral("devices.json"));

        const int kills = 200;
        long next = 0;
        int inside = 0; // killed between the start and the end of a step
        int completedWithoutReport = 0; // of those, the new file was already in place
        QRandomGenerator random(20261218);
        // How long one step takes on this machine right now, in microseconds. The kill window
        // follows it, so that a loaded machine, where a step outlasts a fixed window, still
        // sees steps completed and kills inside them alike.
        double stepTime = 5000;

        for (int run = 0; run < kills; ++run) {
            QProcess writer;
            writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writer.start(Writer, {QStringLiteral("crash"), database.path(), QString::number(next)});
            QVERIFY2(writer.waitForStarted(60000), qPrintable(writer.errorString()));
            // The kill lands anywhere after the first step began: mid-step or between steps.
            while (!writer.canReadLine()) {
                QVERIFY2(writer.waitForReadyRead(60000), "the writer never began");
            }
            QElapsedTimer running;
            running.start();
            const int window = static_cast<int>(std::clamp(4 * stepTime, 20000.0, 500000.0));
            QThread::usleep(random.bounded(window));
            writer.kill();
            const double ran = running.nsecsElapsed() / 1000.0;
            QVERIFY(writer.waitForFinished(60000));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

            const QString output = QString::fromLatin1(writer.readAllStandardOutput());
            long begun = -1;
            long done = -1;
            const QRegularExpression line(QStringLiteral("^(begin|done) (\\d+)$"), QRegularExpression::MultilineOption);
            for (auto it = line.globalMatch(output); it.hasNext();) {
                const QRegularExpressionMatch match = it.next();
                (match.captured(1) == QLatin1String("begin") ? begun : done) = match.captured(2).toLong();
            }
            QVERIFY2(begun >= next, qPrintable(output));
            const long completed = output.count(QLatin1String("done "));
            // Steps ran back to back for `ran`; with none completed, one step took longer still.
            const double sample = completed > 0 ? ran / completed : ran;
            stepTime = completed > 0 ? 0.7 * stepTime + 0.3 * sample : std::max(stepTime, sample);

            for (long index = next; index < begun; ++index) {
                applyIn(model.path(), index);
            }
            const std::string before = databaseIn(model.path());
            applyIn(model.path(), begun);
            const std::string after = databaseIn(model.path());

            const std::string actual = databaseIn(database.path());
            QVERIFY2(actual.rfind("LOAD FAILED", 0) != 0, actual.c_str());
            if (done == begun) {
                QCOMPARE(actual, after);
            } else {
                ++inside;
                QVERIFY2(actual == before || actual == after,
                    qPrintable(QStringLiteral("run %1, step %2: the file holds neither the state before nor the state after").arg(run).arg(begun)));
            }
            if (actual == after) {
                if (done != begun) {
                    ++completedWithoutReport;
                }
                next = begun + 1;
            } else {
                next = begun;
            }
            // Continue the model from exactly what the file holds.
            QFile::remove(modelFile);
            if (QFile::exists(databaseFile)) {
                QVERIFY(QFile::copy(databaseFile, modelFile));
            }
        }
        qInfo("%d kills, %d inside a step (%d of them after the new file was in place), %ld steps reached, last step time %.0f us",
            kills,
            inside,
            completedWithoutReport,
            next,
            stepTime);
        // Otherwise every kill fell between steps and the test proved nothing about torn writes.
        QVERIFY(inside > kills / 4);
        QVERIFY(next > kills / 2);
    }

    void concurrentWritersLoseNothing()
    {
        QTemporaryDir database;
        QVERIFY(database.isValid());
        const int writers = 8;
        const int perWriter = 100;

        std::vector<std::unique_ptr<QProcess>> processes;
        auto reader = std::make_unique<QProcess>();
        reader->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        reader->start(Writer, {QStringLiteral("read"), database.path(), QString::number(writers * perWriter), QStringLiteral("120")});
        for (int k = 0; k < writers; ++k) {
            auto process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->start(Writer, {QStringLiteral("add"), database.path(), QStringLiteral("w%1").arg(k), QString::number(perWriter)});
            processes.push_back(std::move(process));
        }
        for (auto &process : processes) {
            QVERIFY(process->waitForFinished(120000));
            QCOMPARE(process->exitStatus(), QProcess::NormalExit);
            QCOMPARE(process->exitCode(), 0);
        }
        // The reader loaded the file all along while it was being replaced.
        QVERIFY(reader->waitForFinished(120000));
        QCOMPARE(reader->exitStatus(), QProcess::NormalExit);
        QCOMPARE(reader->exitCode(), 0);

        VEXA::DatabaseDirectoryTesting::setDirectory(database.path().toStdString());
        VEXA::DevicesFile &file = VEXA::DevicesFile::instance();
        file.load();
        std::set<std::string> expected;
        for (int k = 0; k < writers; ++k) {
            for (int n = 0; n < perWriter; ++n) {
                expected.insert("w" + std::to_string(k) + "-" + std::to_string(n));
            }
        }
        std::set<std::string> stored;
        for (const auto &entry : file.items) {
            stored.insert(entry.first);
        }
        freeItems(file.items);
        QCOMPARE(stored.size(), expected.size());
        QVERIFY(stored == expected);
    }
};

QTEST_GUILESS_MAIN(VexaReliabilityTest)

#include "vexareliabilitytest.moc"
