// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "utils.h"

#include <QMetaEnum>
#include <QTest>

// Pins the mapping between the Utils enums and the strings used in requests, so that renumbering
// an enumerator or renaming a key fails here. Two tables drive the key tests with plain integers,
// which makes the numeric values part of the contract. Further tests cover ids outside the enums,
// the meta-object's view of both enums, and the action names. The slots share no state and can run
// in any order.
class UtilsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void taskKeys_data();
    void taskKeys();
    void parameterKeys_data();
    void parameterKeys();
    void outOfRangeIdsGiveNullKeys();
    void enumeratorsAreDenseAndRegistered();
    void actionNames();
};

void UtilsTest::taskKeys_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("key");
    // The row label only names the row in test output; the number is what gets cast and looked up,
    // so inserting an enumerator in the middle shifts the later ids and breaks their rows.
    QTest::newRow("UpdateDevice") << 0 << QStringLiteral("update_device");
    QTest::newRow("UpdateRule") << 1 << QStringLiteral("update_rule");
    QTest::newRow("AddDevice") << 2 << QStringLiteral("add_device");
    QTest::newRow("AddRule") << 3 << QStringLiteral("add_rule");
    QTest::newRow("RemoveDevice") << 4 << QStringLiteral("remove_device");
    QTest::newRow("RemoveRule") << 5 << QStringLiteral("remove_rule");
}

void UtilsTest::taskKeys()
{
    QFETCH(int, id);
    QFETCH(QString, key);
    // Clearing bit 1 folds ids 0 and 2 to 0 (device) and 1 and 3 to 1 (rule). Removals stay
    // outside that scheme: 4 and 5 have no bit 1 set and remain 4 and 5, which is why the next
    // check expects a match only below 4.
    QCOMPARE(Utils::taskById(static_cast<Utils::TaskId>(id)), key);
    // Even ids are device tasks: the helper relies on (id & ~2) telling the kind.
    QCOMPARE((id & ~2) == 0 || (id & ~2) == 1, id < 4);
}

// The two flags are independent: ids 6 to 8 belong to both kinds, id 2 to rules alone, and the
// other ids to devices alone.
void UtilsTest::parameterKeys_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("device");
    QTest::addColumn<bool>("rule");
    QTest::newRow("NewName") << 0 << QStringLiteral("new_name") << true << false;
    QTest::newRow("DeviceName") << 1 << QStringLiteral("device_name") << true << false;
    QTest::newRow("RuleName") << 2 << QStringLiteral("rule_name") << false << true;
    QTest::newRow("Username") << 3 << QStringLiteral("username") << true << false;
    QTest::newRow("Groupname") << 4 << QStringLiteral("groupname") << true << false;
    QTest::newRow("Permissions") << 5 << QStringLiteral("permissions") << true << false;
    QTest::newRow("Description") << 6 << QStringLiteral("description") << true << true;
    QTest::newRow("Enabled") << 7 << QStringLiteral("enabled") << true << true;
    QTest::newRow("Expressions") << 8 << QStringLiteral("expressions") << true << true;
    QTest::newRow("MacLevel") << 9 << QStringLiteral("mac_level") << true << false;
    QTest::newRow("MacCategories") << 10 << QStringLiteral("mac_categories") << true << false;
    QTest::newRow("SuccessAudit") << 11 << QStringLiteral("success_audit") << true << false;
    QTest::newRow("FailedAudit") << 12 << QStringLiteral("failed_audit") << true << false;
    QTest::newRow("Rules") << 13 << QStringLiteral("rules") << true << false;
}

void UtilsTest::parameterKeys()
{
    QFETCH(int, id);
    QFETCH(QString, key);
    QFETCH(bool, device);
    QFETCH(bool, rule);
    const auto param = static_cast<Utils::ParameterId>(id);
    QCOMPARE(Utils::argumentById(param), key);
    QCOMPARE(Utils::isDeviceParameter(param), device);
    QCOMPARE(Utils::isRuleParameter(param), rule);
}

void UtilsTest::outOfRangeIdsGiveNullKeys()
{
    // 6 and 14 are the first values past the last enumerators, and -1 lies just before the first,
    // so both edges of each lookup are tried. isNull() is stricter than isEmpty(): an empty but
    // non-null string would fail.
    QVERIFY(Utils::taskById(static_cast<Utils::TaskId>(6)).isNull());
    QVERIFY(Utils::taskById(static_cast<Utils::TaskId>(-1)).isNull());
    QVERIFY(Utils::argumentById(static_cast<Utils::ParameterId>(14)).isNull());
    QVERIFY(Utils::argumentById(static_cast<Utils::ParameterId>(-1)).isNull());
    // Out-of-range values count as device parameters and never as rule parameters.
    QVERIFY(Utils::isDeviceParameter(static_cast<Utils::ParameterId>(14)));
    QVERIFY(Utils::isDeviceParameter(static_cast<Utils::ParameterId>(-1)));
    QVERIFY(!Utils::isRuleParameter(static_cast<Utils::ParameterId>(14)));
    QVERIFY(!Utils::isRuleParameter(static_cast<Utils::ParameterId>(-1)));
}

void UtilsTest::enumeratorsAreDenseAndRegistered()
{
    const QMetaObject &mo = Utils::staticMetaObject;
    QCOMPARE(mo.enumeratorCount(), 2);
    QCOMPARE(QLatin1String(mo.enumerator(0).name()), QLatin1String("ParameterId"));
    QCOMPARE(QLatin1String(mo.enumerator(1).name()), QLatin1String("TaskId"));

    const QMetaEnum params = mo.enumerator(mo.indexOfEnumerator("ParameterId"));
    const QMetaEnum tasks = mo.enumerator(mo.indexOfEnumerator("TaskId"));
    QVERIFY(params.isScoped());
    QVERIFY(tasks.isScoped());
    QCOMPARE(params.keyCount(), 14);
    QCOMPARE(tasks.keyCount(), 6);
    for (int i = 0; i < params.keyCount(); ++i) {
        // Value equal to index means the enum starts at 0 and has no gaps or reordered entries.
        // Code that loops up to keyCount() and casts the index to the enum, as the change fuzz
        // test does, depends on this.
        QCOMPARE(params.value(i), i);
        QVERIFY(!Utils::argumentById(static_cast<Utils::ParameterId>(i)).isEmpty());
    }
    for (int i = 0; i < tasks.keyCount(); ++i) {
        QCOMPARE(tasks.value(i), i);
        QVERIFY(!Utils::taskById(static_cast<Utils::TaskId>(i)).isEmpty());
    }
}

void UtilsTest::actionNames()
{
    // Only the ending of the helper id is fixed here, while both action names are compared in
    // full.
    QVERIFY(QByteArray(Utils::HelperId).endsWith("kcm.devsrules"));
    QCOMPARE(Utils::changeActionName(), QStringLiteral("org.devicerules.kcm.devsrules.change"));
    QCOMPARE(Utils::accessActionName(), QStringLiteral("org.devicerules.kcm.devsrules.access"));
}

QTEST_GUILESS_MAIN(UtilsTest)

#include "utilstest.moc"
