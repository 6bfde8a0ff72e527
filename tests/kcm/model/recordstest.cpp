// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "device.h"
#include "rule.h"

#include <QTest>

#include <memory>

// Checks the records Device and Rule as plain values: their defaults, the permission text, rule
// equality and copying. Both are QObjects that can have a parent, yet they are copied and kept in
// lists. The two copy tests therefore pin down that content travels with a copy while the parent
// does not. The records are built in memory, so no fixture is needed.
class RecordsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void permissionsText_data();
    void permissionsText();
    void defaults();
    void ruleEquality_data();
    void ruleEquality();
    void deviceCopiesNeverTakeTheParent();
    void ruleCopiesNeverTakeTheParent();
};

// The text has three characters each for owner, group and others, with an underscore for a bit
// that is off. 0640 is 110 100 000 in binary and so gives "rw_", "r__" and "___".
void RecordsTest::permissionsText_data()
{
    QTest::addColumn<int>("permissions");
    QTest::addColumn<QString>("text");

    QTest::newRow("0640") << 0640 << "rw_r_____";
    QTest::newRow("0") << 0 << "_________";
    QTest::newRow("0777") << 0777 << "rwxrwxrwx";
    QTest::newRow("0755") << 0755 << "rwxr_xr_x";
    QTest::newRow("01640 ignores higher bits") << 01640 << "rw_r_____";
    // Each class has a different single bit, so swapped classes or swapped letters would show up.
    QTest::newRow("0421 one bit per class") << 0421 << "r___w___x";
    QTest::newRow("0124") << 0124 << "__x_w_r__";
    // -1 has all bits set in two's complement, so the low nine give the full text.
    QTest::newRow("negative keeps low nine bits") << -1 << "rwxrwxrwx";
}

void RecordsTest::permissionsText()
{
    QFETCH(int, permissions);
    QFETCH(QString, text);
    QCOMPARE(Device::filePermissionsToString(permissions), text);
}

void RecordsTest::defaults()
{
    const Device device;
    QVERIFY(device.enabled());
    // 416 is 0640 in decimal: 6 * 64 + 4 * 8.
    QCOMPARE(device.permissions(), 416);
    QVERIFY(device.name().isEmpty());
    QVERIFY(device.rules().isEmpty());
    QVERIFY(device.expressions().isEmpty());
    QCOMPARE(device.attributes().macLevel(), 0);
    QCOMPARE(device.attributes().category(), 0ULL);
    QCOMPARE(device.auditStorage().successAudit(), 0ULL);
    QCOMPARE(device.auditStorage().failAudit(), 0ULL);

    const Rule rule;
    // Unlike a new device, a new rule starts disabled.
    QVERIFY(!rule.enabled());
    QVERIFY(rule.name().isEmpty());

    // This constructor sets just the name and the flag, which is also the form in which the device
    // test below links rules to a device.
    const Rule linked(QStringLiteral("usb"), true);
    QCOMPARE(linked.parent(), nullptr);
    QCOMPARE(linked.name(), QStringLiteral("usb"));
    QVERIFY(linked.enabled());
    QVERIFY(linked.description().isEmpty());
    QVERIFY(linked.expressions().isEmpty());
}

// Name, compared with case, and flag decide equality. Description and expressions don't count, so
// a bare link equals the full rule of the same name and flag.
void RecordsTest::ruleEquality_data()
{
    QTest::addColumn<QString>("leftName");
    QTest::addColumn<bool>("leftEnabled");
    QTest::addColumn<QString>("rightName");
    QTest::addColumn<bool>("rightEnabled");
    QTest::addColumn<bool>("differentContent");
    QTest::addColumn<bool>("equal");

    QTest::newRow("same name and flag") << "usb" << true << "usb" << true << false << true;
    QTest::newRow("flag differs") << "usb" << true << "usb" << false << false << false;
    QTest::newRow("case differs") << "usb" << false << "USB" << false << false << false;
    QTest::newRow("content is not compared") << "usb" << false << "usb" << false << true << true;
}

void RecordsTest::ruleEquality()
{
    QFETCH(QString, leftName);
    QFETCH(bool, leftEnabled);
    QFETCH(QString, rightName);
    QFETCH(bool, rightEnabled);
    QFETCH(bool, differentContent);
    QFETCH(bool, equal);

    Rule left(leftName, leftEnabled);
    Rule right(rightName, rightEnabled);
    if (differentContent) {
        right.setDescription(QStringLiteral("other"));
        // fromString() hands over a new object that the test must delete. The list in the next
        // line gets a copy of it.
        const std::unique_ptr<Expression> expression(Expression::fromString(QStringLiteral("KERNEL==sda")));
        right.setExpressions({*expression});
    }
    QCOMPARE(left == right, equal);
    // Checked in both directions because equality must be symmetric.
    QCOMPARE(right == left, equal);
    // Lists find rules through the same comparison.
    QCOMPARE(QList<Rule>({right}).contains(left), equal);
}

void RecordsTest::deviceCopiesNeverTakeTheParent()
{
    // Declared before the device so that it is destroyed after it. The other way round the owner
    // would try to delete a child that lives on the stack.
    QObject owner;
    Device original(&owner);
    original.setName(QStringLiteral("flash"));
    original.setUserName(QStringLiteral("root"));
    original.setGroupName(QStringLiteral("disk"));
    original.setDescription(QStringLiteral("USB sticks"));
    // This and the flag below differ from the defaults 0640 and enabled, so a field the copy
    // forgets would be noticed.
    original.setPermissions(0600);
    original.setEnabled(false);
    original.setRules({Rule(QStringLiteral("usb"), true), Rule(QStringLiteral("block"), false)});
    const std::unique_ptr<Expression> expression(Expression::fromString(QStringLiteral("ATTRS{idVendor}==0951")));
    original.setExpressions({*expression});
    original.setAttributes(MacAttributes(3, 1ULL << 63));
    original.setAuditStorage(AuditStorage(5, 1ULL << 40));

    // A failing QCOMPARE returns from the lambda only. The failure is recorded, but the test
    // function goes on.
    auto checkEqual = [&original](const Device &copy) {
        QCOMPARE(copy.name(), original.name());
        QCOMPARE(copy.userName(), original.userName());
        QCOMPARE(copy.groupName(), original.groupName());
        QCOMPARE(copy.description(), original.description());
        QCOMPARE(copy.permissions(), 0600);
        QCOMPARE(copy.enabled(), false);
        QCOMPARE(copy.rules(), original.rules());
        QCOMPARE(copy.expressions().size(), 1);
        QCOMPARE(copy.expressions().at(0).toString(), QStringLiteral("ATTRS{idVendor}==0951"));
        QCOMPARE(copy.attributes().macLevel(), 3);
        QCOMPARE(copy.attributes().category(), 1ULL << 63);
        QCOMPARE(copy.auditStorage().successAudit(), 5ULL);
        QCOMPARE(copy.auditStorage().failAudit(), 1ULL << 40);
    };

    const Device copy(original);
    QCOMPARE(copy.parent(), nullptr);
    checkEqual(copy);

    QObject otherOwner;
    Device assigned(&otherOwner);
    assigned = original;
    // Assignment takes over the content but leaves the target with the parent it already had.
    QCOMPARE(assigned.parent(), &otherOwner);
    checkEqual(assigned);

    Device &self = assigned;
    // Assigning to itself must not lose content, as would happen if the lists were cleared before
    // being read.
    assigned = self;
    checkEqual(assigned);

    // Lists hold parentless copies: the owner keeps exactly the one child it had.
    QList<Device> list{original, original};
    QCOMPARE(list.at(1).parent(), nullptr);
    // The one child is the original itself; a copy that took over the parent would raise the
    // count.
    QCOMPARE(owner.children().size(), 1);
}

void RecordsTest::ruleCopiesNeverTakeTheParent()
{
    QObject owner;
    Rule original(&owner);
    original.setName(QStringLiteral("usb"));
    original.setDescription(QStringLiteral("all USB"));
    original.setEnabled(true);
    const std::unique_ptr<Expression> expression(Expression::fromString(QStringLiteral("SUBSYSTEMS==usb")));
    // The same expression is given twice and must be kept twice, as duplicates are not merged.
    original.setExpressions({*expression, *expression});

    const Rule copy(original);
    QCOMPARE(copy.parent(), nullptr);
    QCOMPARE(copy.name(), QStringLiteral("usb"));
    QCOMPARE(copy.description(), QStringLiteral("all USB"));
    QVERIFY(copy.enabled());
    QCOMPARE(copy.expressions().size(), 2);

    QObject otherOwner;
    Rule assigned(&otherOwner);
    assigned = original;
    // As with devices, the target stays with its own parent.
    QCOMPARE(assigned.parent(), &otherOwner);
    QCOMPARE(assigned.description(), QStringLiteral("all USB"));
    QCOMPARE(assigned.expressions().size(), 2);
}

QTEST_GUILESS_MAIN(RecordsTest)
#include "recordstest.moc"
