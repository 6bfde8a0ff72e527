// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "connectedmatchesmodel.h"
#include "connectedmatchesmodel_testing.h"
#include "model/fakeconnecteddevices.h"
#include "selectattrdialog_testing.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using VEXA::ConnectedDevice;

namespace {

QList<Expression> expressions(const QStringList &texts)
{
    QList<Expression> result;
    for (const QString &text : texts) {
        Expression expression;
        if (Expression::fromString(text, expression)) {
            result.append(expression);
        }
    }
    return result;
}

Device device(const QString &name, const QStringList &texts, const QStringList &rules = {}, const QString &group = QStringLiteral("plugdev"), int mode = 0660)
{
    Device result;
    result.setName(name);
    result.setUserName(QStringLiteral("root"));
    result.setGroupName(group);
    result.setPermissions(mode);
    result.setExpressions(expressions(texts));
    QList<Rule> linked;
    for (const QString &rule : rules) {
        linked.append(Rule(rule, true));
    }
    result.setRules(linked);
    return result;
}

Rule rule(const QString &name, const QStringList &texts, bool enabled = true)
{
    Rule result(name, enabled);
    result.setExpressions(expressions(texts));
    return result;
}

QStringList column(const QAbstractItemModel &model, int column)
{
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row) {
        values.append(model.index(row, column).data().toString());
    }
    return values;
}

// "user:group 0mode" of the test's own files.
QString ownAccess(int mode)
{
    return QStringLiteral("%1:%2 %3")
        .arg(QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name), QString::fromLocal8Bit(::getgrgid(::getegid())->gr_name))
        .arg(mode, 4, 8, QLatin1Char('0'));
}

} // namespace

Q_DECLARE_METATYPE(QList<Device>)
Q_DECLARE_METATYPE(QList<Rule>)

class ConnectedMatchesModelTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::vector<ConnectedDevice> connected;

    // The model with the seam's devices, matched once its pause has passed.
    void waitMatched(ConnectedMatchesModel &model)
    {
        QSignalSpy matched(&model, &ConnectedMatchesModel::matched);
        QVERIFY(matched.wait(2000));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        connected = {
            fakeConnectedDevice(dir.path(), "sda", "block", "Kingston DataTraveler", 0640, true),
            fakeConnectedDevice(dir.path(), "card0", "drm", "Virtio GPU", 0660),
            fakeConnectedDevice(dir.path(), "event3", "input", "AT Translated Set 2 keyboard", 0660),
            fakeConnectedDevice(dir.path(), "null", "mem", "", 0666),
        };
        SelectAttrDialogTesting::setEventFeed();
    }

    void init()
    {
        ConnectedMatchesModelTesting::setConnectedDevices(connected);
    }

    void cleanupTestCase()
    {
        ConnectedMatchesModelTesting::resetConnectedDevices();
        SelectAttrDialogTesting::resetEventFeed();
    }

    void editedDevice_data()
    {
        QTest::addColumn<QStringList>("expressions");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("nodes");
        QTest::addColumn<ConnectedMatchesModel::State>("state");
        QTest::addColumn<QStringList>("seat");
        using State = ConnectedMatchesModel::State;
        const QString d = dir.path() + QLatin1Char('/');
        QTest::newRow("one subsystem") << QStringList{QStringLiteral("SUBSYSTEM==block")} << true << QStringList{d + QStringLiteral("sda")} << State::Matching
                                       << QStringList();
        QTest::newRow("parent attribute") << QStringList{QStringLiteral("ATTRS{idVendor}==0951")} << true << QStringList{d + QStringLiteral("sda")}
                                          << State::Matching << QStringList();
        QTest::newRow("seat devices, sorted by subsystem")
            << QStringList{QStringLiteral("SUBSYSTEM==input|drm|mem")} << true
            << QStringList{d + QStringLiteral("card0"), d + QStringLiteral("event3"), d + QStringLiteral("null")} << State::Matching
            << QStringList{d + QStringLiteral("card0 (graphics: Virtio GPU)"), d + QStringLiteral("event3 (input: AT Translated Set 2 keyboard)")};
        QTest::newRow("nothing connected") << QStringList{QStringLiteral("SUBSYSTEM==tty")} << true << QStringList() << State::NothingMatches << QStringList();
        QTest::newRow("disabled") << QStringList{QStringLiteral("SUBSYSTEM==drm")} << false << QStringList() << State::Disabled << QStringList();
    }

    void editedDevice()
    {
        QFETCH(QStringList, expressions);
        QFETCH(bool, enabled);
        QFETCH(QStringList, nodes);
        QFETCH(ConnectedMatchesModel::State, state);
        QFETCH(QStringList, seat);
        ConnectedMatchesModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        Device edited = device(QStringLiteral("stick"), expressions);
        edited.setEnabled(enabled);
        model.setEditedDevice(QString(), edited);
        waitMatched(model);
        QCOMPARE(model.state(), state);
        QCOMPARE(column(model, ConnectedMatchesModel::NodeColumn), nodes);
        QCOMPARE(model.seatDevices(), seat);
    }

    void rowShowsNowAndAfterApply()
    {
        ConnectedMatchesModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setEditedDevice(QString(), device(QStringLiteral("stick"), {QStringLiteral("KERNEL==sda")}, {}, QStringLiteral("disk"), 0600));
        waitMatched(model);
        QCOMPARE(model.rowCount(), 1);
        const auto cell = [&model](int column) { return model.index(0, column).data().toString(); };
        QCOMPARE(cell(ConnectedMatchesModel::SubsystemColumn), QStringLiteral("block"));
        QCOMPARE(cell(ConnectedMatchesModel::NameColumn), QStringLiteral("Kingston DataTraveler"));
        QCOMPARE(cell(ConnectedMatchesModel::NowColumn), ownAccess(0640));
        QCOMPARE(cell(ConnectedMatchesModel::AppliedColumn), QStringLiteral("root:disk 0600"));
        QCOMPARE(cell(ConnectedMatchesModel::NoteColumn), QString());
        QVERIFY(model.index(0, ConnectedMatchesModel::AppliedColumn).data(Qt::FontRole).value<QFont>().bold());
    }

    // The stored records decide with the edited one in place of its stored form: an earlier
    // device's line takes the node first, a renamed device's old line is gone, and a rule is
    // matched through every device that links it.
    void againstStoredRecords_data()
    {
        QTest::addColumn<QList<Device>>("stored");
        QTest::addColumn<QList<Rule>>("rules");
        QTest::addColumn<bool>("editRule");
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<QStringList>("expressions");
        QTest::addColumn<QStringList>("applied");
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<ConnectedMatchesModel::State>("state");
        using State = ConnectedMatchesModel::State;
        const QStringList block{QStringLiteral("SUBSYSTEM==block")};
        QTest::newRow("earlier device first") << QList<Device>{device(QStringLiteral("aaa"), block, {}, QStringLiteral("disk"))} << QList<Rule>() << false
                                              << QString() << block << QStringList{QStringLiteral("root:disk 0660")}
                                              << QStringList{QStringLiteral("Taken first by device aaa")} << State::Matching;
        QTest::newRow("later device") << QList<Device>{device(QStringLiteral("zzz"), block, {}, QStringLiteral("disk"))} << QList<Rule>() << false << QString()
                                      << block << QStringList{QStringLiteral("root:plugdev 0660")} << QStringList{QString()} << State::Matching;
        QTest::newRow("renamed from an earlier name") << QList<Device>{device(QStringLiteral("aaa"), block, {}, QStringLiteral("disk"))} << QList<Rule>()
                                                      << false << QStringLiteral("aaa") << block << QStringList{QStringLiteral("root:plugdev 0660")}
                                                      << QStringList{QString()} << State::Matching;
        QTest::newRow("linked rule narrows the device") << QList<Device>() << QList<Rule>{rule(QStringLiteral("keyboards"), {QStringLiteral("KERNEL==event*")})}
                                                        << false << QString() << QStringList{QStringLiteral("SUBSYSTEM==input|block")}
                                                        << QStringList{QStringLiteral("root:plugdev 0660")} << QStringList{QString()} << State::Matching;
        QTest::newRow("rule through the device linking it")
            << QList<Device>{device(QStringLiteral("aaa"), {QStringLiteral("SUBSYSTEM==drm|block")}, {QStringLiteral("cards")}, QStringLiteral("video"))}
            << QList<Rule>{rule(QStringLiteral("cards"), {QStringLiteral("KERNEL==sd*")})} << true << QStringLiteral("cards")
            << QStringList{QStringLiteral("KERNEL==card*")} << QStringList{QStringLiteral("root:video 0660")} << QStringList{QString()} << State::Matching;
        QTest::newRow("linked rule not in force") << QList<Device>() << QList<Rule>{rule(QStringLiteral("off"), {QStringLiteral("KERNEL==sd*")}, false)}
                                                  << false << QString() << block << QStringList() << QStringList() << State::NoLine;
        QTest::newRow("rule nobody links") << QList<Device>{device(QStringLiteral("aaa"), block)} << QList<Rule>() << true << QString()
                                           << QStringList{QStringLiteral("KERNEL==card*")} << QStringList() << QStringList() << State::NotLinked;
    }

    void againstStoredRecords()
    {
        QFETCH(QList<Device>, stored);
        QFETCH(QList<Rule>, rules);
        QFETCH(bool, editRule);
        QFETCH(QString, storedName);
        QFETCH(QStringList, expressions);
        QFETCH(QStringList, applied);
        QFETCH(QStringList, notes);
        QFETCH(ConnectedMatchesModel::State, state);
        ConnectedMatchesModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setStoredRecords(stored, rules);
        if (editRule) {
            model.setEditedRule(storedName, rule(storedName.isEmpty() ? QStringLiteral("fresh") : storedName, expressions));
        } else {
            const QStringList linked = rules.isEmpty() ? QStringList() : QStringList{rules.first().name()};
            model.setEditedDevice(storedName, device(QStringLiteral("mmm"), expressions, linked));
        }
        waitMatched(model);
        QCOMPARE(model.state(), state);
        QCOMPARE(column(model, ConnectedMatchesModel::AppliedColumn), applied);
        QCOMPARE(column(model, ConnectedMatchesModel::NoteColumn), notes);
        // Only a device the renderer leaves out has a reason for it, the renderer's own.
        QCOMPARE(model.noLineReason().contains(QLatin1String("off")), state == ConnectedMatchesModel::State::NoLine);
    }

    // A burst of edits is matched once, after the pause, with the last of them.
    void editsWaitForThePause()
    {
        ConnectedMatchesModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy matched(&model, &ConnectedMatchesModel::matched);
        QElapsedTimer clock;
        QElapsedTimer sinceLastEdit;
        // Typing with gaps shorter than the pause; a machine that stalls longer than the pause
        // between two edits has made a pause of its own, and the burst is typed again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            matched.clear();
            clock.start();
            bool paused = false;
            for (const QString &text : {QStringLiteral("KERNEL==s"), QStringLiteral("KERNEL==sd"), QStringLiteral("KERNEL==card0")}) {
                paused = paused || (sinceLastEdit.isValid() && sinceLastEdit.elapsed() >= ConnectedMatchesModel::EditDelay);
                model.setEditedDevice(QString(), device(QStringLiteral("stick"), {text}));
                sinceLastEdit.start();
                QTest::qWait(ConnectedMatchesModel::EditDelay / 3);
            }
            if (!paused && sinceLastEdit.elapsed() < ConnectedMatchesModel::EditDelay) {
                break;
            }
            QTRY_VERIFY(!matched.isEmpty());
            sinceLastEdit.invalidate();
        }
        QCOMPARE(matched.count(), 0);
        QTRY_COMPARE(matched.count(), 1);
        QVERIFY(clock.elapsed() >= ConnectedMatchesModel::EditDelay);
        QCOMPARE(column(model, ConnectedMatchesModel::NodeColumn), QStringList{dir.path() + QStringLiteral("/card0")});
        // Apply does not wait: a pending edit is matched at once.
        model.setEditedDevice(QString(), device(QStringLiteral("stick"), {QStringLiteral("SUBSYSTEM==input")}));
        model.matchNow();
        QCOMPARE(matched.count(), 2);
        QCOMPARE(column(model, ConnectedMatchesModel::NodeColumn), QStringList{dir.path() + QStringLiteral("/event3")});
        QTest::qWait(ConnectedMatchesModel::EditDelay + 100);
        QCOMPARE(matched.count(), 2);
    }

    void incompleteExpressions()
    {
        ConnectedMatchesModel model;
        model.setEditedDevice(QStringLiteral("stick"), std::nullopt);
        waitMatched(model);
        QCOMPARE(model.state(), ConnectedMatchesModel::State::Incomplete);
        QCOMPARE(model.rowCount(), 0);
    }

    // Devices plugged in and removed are read anew after udev's events, once per burst.
    void followsHotplug()
    {
        ConnectedMatchesModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setEditedDevice(QString(), device(QStringLiteral("stick"), {QStringLiteral("SUBSYSTEM==block")}));
        waitMatched(model);
        QCOMPARE(model.rowCount(), 1);

        std::vector<ConnectedDevice> plugged = connected;
        plugged.push_back(fakeConnectedDevice(dir.path(), "sdb", "block", "SanDisk Cruzer", 0640, true));
        ConnectedMatchesModelTesting::setConnectedDevices(plugged);
        QSignalSpy matched(&model, &ConnectedMatchesModel::matched);
        const UdevProperties sdb{{"DEVPATH", "/devices/fake/sdb"}, {"SUBSYSTEM", "block"}, {"DEVNAME", "/dev/sdb"}};
        for (const char *action : {"add", "change", "bind"}) {
            SelectAttrDialogTesting::feedEvent(action, sdb);
        }
        QTRY_COMPARE(model.rowCount(), 2);
        QCOMPARE(matched.count(), 1);
        QCOMPARE(column(model, ConnectedMatchesModel::NameColumn), (QStringList{QStringLiteral("Kingston DataTraveler"), QStringLiteral("SanDisk Cruzer")}));

        ConnectedMatchesModelTesting::setConnectedDevices(connected);
        SelectAttrDialogTesting::feedEvent("remove", sdb);
        QTRY_COMPARE(model.rowCount(), 1);
    }

    void unreadableDevices()
    {
        ConnectedMatchesModelTesting::setUnreadable("udev_new failed");
        ConnectedMatchesModel model;
        model.setEditedDevice(QString(), device(QStringLiteral("stick"), {QStringLiteral("SUBSYSTEM==block")}));
        waitMatched(model);
        QCOMPARE(model.state(), ConnectedMatchesModel::State::Unreadable);
        QCOMPARE(model.readError(), QStringLiteral("udev_new failed"));
        QCOMPARE(model.rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(ConnectedMatchesModelTest)
#include "connectedmatchesmodeltest.moc"
