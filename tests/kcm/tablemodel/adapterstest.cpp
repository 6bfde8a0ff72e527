// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "auditadapter.h"
#include "categoryadapter.h"
#include "devicesadapter.h"
#include "expressionadapter.h"
#include "rulesadapter.h"
#include "samples.h"
#include "tablemodel.h"

#include <QTest>

// What each table shows per role, and what the adapters write back. The models are set up
// as the module sets them up (check-box columns, editable flag).
namespace {
using Pair = QPair<int, bool>;

const int Display = Qt::DisplayRole;
const int Edit = Qt::EditRole;
const int ToolTip = Qt::ToolTipRole;
const int CheckState = Qt::CheckStateRole;

// The columns are declared in the order in which addRole streams its values, so the two must
// change together. Call this once at the start of a data function, before the first addRole,
// because a row needs its columns to exist already.
void addRoleColumns()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("param");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");
}

// The expected value travels as a QVariant, which lets one table mix texts, numbers, a rank pair
// and the invalid value QVariant(). The key is converted to QString because Qt Test wants a
// streamed value to have the exact type of its column.
void addRole(const char *name, int row, const char *param, int role, const QVariant &expected)
{
    QTest::newRow(name) << row << QString::fromLatin1(param) << role << expected;
}

// Compares the type as well: an invalid value must not pass for an empty text.
template<typename T, typename A>
void checkRole(const TableModel<T, A> &model)
{
    // QFETCH looks a column up by the name of the variable, so these names must match the ones in
    // addRoleColumns.
    QFETCH(int, row);
    QFETCH(QString, param);
    QFETCH(int, role);
    QFETCH(QVariant, expected);
    const int column = model.columnOf(param);
    // A mistyped key would give column -1, then an invalid index and an invalid value, and a row
    // that expects QVariant() would pass for the wrong reason.
    QVERIFY(column >= 0);
    const QVariant actual = model.data(model.index(row, column), role);
    // For "empty key" the expected value is QString(), which is a valid variant of type QString.
    // An invalid variant has no type and stops here, before the values are compared.
    QCOMPARE(actual.userType(), expected.userType());
    QCOMPARE(actual, expected);
}

// Puts the record into one line of text, so a write that also touches a second field shows up in
// the same comparison. Permissions are printed in octal without a leading zero: 0640 becomes
// "640". checkWrite picks the overload by the record type.
QString dump(const Device &d)
{
    return QStringList{
        d.name(), d.userName(), d.groupName(), QString::number(d.permissions(), 8), d.enabled() ? QStringLiteral("on") : QStringLiteral("off"), d.description()}
        .join(QLatin1Char('|'));
}

QString dump(const Rule &r)
{
    return QStringList{r.name(), r.enabled() ? QStringLiteral("on") : QStringLiteral("off"), r.description()}.join(QLatin1Char('|'));
}

// Type and operator appear as numbers, so values outside the enumerations stay visible, and the
// text built by toString comes last. The second sample gives "4||1|sd*|KERNEL!=sd*", with nothing
// between the first two bars because its key is empty.
QString dump(const Expression &e)
{
    return QStringList{QString::number(int(e.type())), e.key(), QString::number(int(e.operatorType())), e.value(), e.toString()}.join(QLatin1Char('|'));
}

QString dump(const MacAttribute &a)
{
    return QStringList{a.name, QString::number(a.rank), a.checked ? QStringLiteral("checked") : QStringLiteral("unchecked")}.join(QLatin1Char('|'));
}

// A flag that is not set appears as "-", which keeps the two flags apart: "-|failed" is a failure
// audit alone and "success|-" a success audit alone.
QString dump(const Audit &a)
{
    return QStringList{a.event,
        QString(a.key),
        QString::number(a.rank),
        a.success ? QStringLiteral("success") : QStringLiteral("-"),
        a.failed ? QStringLiteral("failed") : QStringLiteral("-")}
        .join(QLatin1Char('|'));
}

// The columns for checkWrite, in the order in which addWrite streams them. There is no row number
// here, as a write test works on a single record.
void addWriteColumns()
{
    QTest::addColumn<QString>("param");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");
}

// The value keeps the type it was given, so a row can hand an adapter a text where a number is
// usual, or a bool where a check state is usual.
void addWrite(const char *name, const char *param, const QVariant &value, const char *expected)
{
    QTest::newRow(name) << QString::fromLatin1(param) << value << QString::fromUtf8(expected);
}

// The adapter is the first template parameter because callers name it, while the record type is
// deduced from the argument. The record is taken by value, so each data row starts from a fresh
// one.
template<typename A, typename T>
void checkWrite(T record)
{
    QFETCH(QString, param);
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    // The adapter is called directly, without a TableModel. The editable flag and the check-box
    // columns therefore play no part in the write tests; what is refused here is refused by the
    // adapter itself.
    A::setValueFromView(record, param, value);
    QCOMPARE(dump(record), expected);
}
} // namespace

// Qt Test runs a slot once for each row added by the slot of the same name with "_data" behind it.
// The read tests send a cell through a TableModel and compare one role; the write tests change one
// record through its adapter and compare the whole dump. Models and records are built anew for
// each row, so no row depends on an earlier one.
class AdaptersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void devices_data()
    {
        addRoleColumns();
        addRole("name display", 0, "name", Display, QStringLiteral("usb-storage"));
        addRole("name edit", 0, "name", Edit, QStringLiteral("usb-storage"));
        addRole("name tool tip", 0, "name", ToolTip, QStringLiteral("usb-storage"));
        // An invalid value means that the cell has no check box at all, which differs from
        // Qt::Unchecked, a valid value of 0.
        addRole("name check state", 0, "name", CheckState, QVariant());
        addRole("user", 1, "user", Display, QStringLiteral("alice"));
        addRole("group", 1, "group", Display, QStringLiteral("cdrom"));
        // Each octal digit gives three letters, with an underscore for a bit that is not set: 7 is
        // rwx and 5 is r_x, so 0755 reads rwx r_x r_x without the gaps.
        addRole("permissions 0755", 0, "permissions", Display, QStringLiteral("rwxr_xr_x"));
        // Here 6 is rw_, 4 is r__ and 0 is ___, which together give the nine characters of the
        // expected text.
        addRole("permissions 0640", 1, "permissions", Display, QStringLiteral("rw_r_____"));
        addRole("permissions 0", 2, "permissions", Display, QStringLiteral("_________"));
        addRole("permissions edit is the text", 0, "permissions", Edit, QStringLiteral("rwxr_xr_x"));
        addRole("enabled", 0, "enabled", Display, QStringLiteral("Yes"));
        addRole("disabled", 1, "enabled", Display, QStringLiteral("No"));
        addRole("enabled tool tip", 1, "enabled", ToolTip, QStringLiteral("No"));
        // The flag is shown as the text Yes or No. devices() declares no check-box columns, so
        // even this yes/no column has no check state.
        addRole("enabled check state", 0, "enabled", CheckState, QVariant());
        addRole("font role", 0, "name", Qt::FontRole, QVariant());
    }

    void devices()
    {
        checkRole(TableModel<Device, DevicesAdapter>(Samples::devices()));
    }

    void rules_data()
    {
        addRoleColumns();
        addRole("name", 1, "name", Display, QStringLiteral("block-modems"));
        addRole("name tool tip", 1, "name", ToolTip, QStringLiteral("block-modems"));
        addRole("enabled", 0, "enabled", Display, QStringLiteral("Yes"));
        addRole("disabled", 1, "enabled", Display, QStringLiteral("No"));
        // The Edit role also gives the text here, not a bool, although ruleWrites_data passes a
        // bool when it writes the same column.
        addRole("disabled edit", 1, "enabled", Edit, QStringLiteral("No"));
        addRole("no check box", 0, "enabled", CheckState, QVariant());
    }

    void rules()
    {
        checkRole(TableModel<Rule, RulesAdapter>(Samples::rules()));
    }

    // Type and operation look different per role: Display and ToolTip give the name or sign, while
    // Edit gives the number of the enumeration value. Row 0 has type 11 and operator 0, shown as
    // "ATTRS" and "==".
    void expressions_data()
    {
        addRoleColumns();
        addRole("ATTRS display", 0, "type", Display, QStringLiteral("ATTRS"));
        addRole("ATTRS tool tip", 0, "type", ToolTip, QStringLiteral("ATTRS"));
        addRole("ATTRS edit", 0, "type", Edit, 11);
        addRole("KERNEL display", 1, "type", Display, QStringLiteral("KERNEL"));
        addRole("KERNEL edit", 1, "type", Edit, 4);
        addRole("TAGS display", 2, "type", Display, QStringLiteral("TAGS"));
        addRole("key", 0, "key", Display, QStringLiteral("idVendor"));
        // The key is empty but still a text. checkRole would reject an invalid value here.
        addRole("empty key", 1, "key", Display, QString());
        addRole("== display", 0, "operation", Display, QStringLiteral("=="));
        addRole("== edit", 0, "operation", Edit, 0);
        addRole("!= display", 1, "operation", Display, QStringLiteral("!="));
        addRole("!= tool tip", 1, "operation", ToolTip, QStringLiteral("!="));
        addRole("!= edit", 1, "operation", Edit, 1);
        addRole("value", 1, "value", Display, QStringLiteral("sd*"));
        addRole("value edit", 1, "value", Edit, QStringLiteral("sd*"));
        addRole("no check box", 0, "type", CheckState, QVariant());
    }

    void expressions()
    {
        TableModel<Expression, ExpressionAdapter> model(Samples::expressions());
        model.setEditable(true);
        checkRole(model);
    }

    void expressionOutOfRangeNumbers()
    {
        // Numbers written outside the enumerations are kept; their names are empty.
        TableModel<Expression, ExpressionAdapter> model(Samples::expressions());
        model.setEditable(true);
        const QModelIndex type = model.index(1, model.columnOf(QStringLiteral("type")));
        const QModelIndex op = model.index(1, model.columnOf(QStringLiteral("operation")));
        // Row 1 starts as KERNEL with the operator "!=". The write succeeds and signals no error
        // although 20 names no type, and reading it back through the Edit role gives 20 unchanged.
        QVERIFY(model.setData(type, 20, Qt::EditRole));
        QCOMPARE(model.data(type, Qt::EditRole), QVariant(20));
        QCOMPARE(model.data(type, Qt::DisplayRole).toString(), QString());
        QVERIFY(model.setData(op, -1, Qt::EditRole));
        QCOMPARE(model.data(op, Qt::EditRole), QVariant(-1));
        QCOMPARE(model.data(op, Qt::ToolTipRole).toString(), QString());
        // The unknown type alone empties the whole text. An operator out of range on its own
        // merely drops the sign, as the "KERNELsd*" row of expressionWrites_data shows.
        QCOMPARE(model.items().at(1).toString(), QString());
    }

    // The rank column carries a pair of number and checked flag. With a check box declared for it,
    // the model splits the pair: Display gives the number, CheckState the flag, ToolTip "Enable"
    // or "Disable", and Edit the pair as it is. For the first sample that is 5, Checked, "Enable"
    // and (5, true).
    void categories_data()
    {
        addRoleColumns();
        addRole("checked rank display", 0, "rank", Display, 5);
        addRole("checked rank tool tip", 0, "rank", ToolTip, QStringLiteral("Enable"));
        addRole("checked rank check state", 0, "rank", CheckState, int(Qt::Checked));
        addRole("checked rank edit", 0, "rank", Edit, QVariant::fromValue(Pair(5, true)));
        // Rank 0 has to appear as the number 0 and not as an empty cell, so the expected value is
        // a valid int.
        addRole("unchecked rank display", 1, "rank", Display, 0);
        addRole("unchecked rank tool tip", 1, "rank", ToolTip, QStringLiteral("Disable"));
        addRole("unchecked rank check state", 1, "rank", CheckState, int(Qt::Unchecked));
        addRole("rank 63", 2, "rank", Display, 63);
        addRole("name", 0, "name", Display, QStringLiteral("secret"));
        addRole("name tool tip", 0, "name", ToolTip, QStringLiteral("secret"));
        addRole("name has no check box", 0, "name", CheckState, QVariant());
    }

    void categories()
    {
        TableModel<MacAttribute, CategoryAdapter> model(Samples::categories());
        model.setCheckBoxColumns({model.columnOf(QStringLiteral("rank"))});
        checkRole(model);
    }

    void categoryWithoutPair()
    {
        // A check box over a column that carries no pair shows an unchecked rank 0.
        TableModel<MacAttribute, CategoryAdapter> model(Samples::categories());
        const int name = model.columnOf(QStringLiteral("name"));
        // The record in row 0 is checked and has rank 5, yet the results below are 0 and
        // Unchecked. The model works from the value of the column it is asked about, which here is
        // the text "secret", and not from other fields of the record.
        model.setCheckBoxColumns({name});
        const QModelIndex index = model.index(0, name);
        QCOMPARE(model.data(index, Qt::DisplayRole), QVariant(0));
        QCOMPARE(model.data(index, Qt::CheckStateRole), QVariant(int(Qt::Unchecked)));
        QCOMPARE(model.data(index, Qt::ToolTipRole), QVariant(QStringLiteral("Disable")));
    }

    void audit_data()
    {
        addRoleColumns();
        addRole("rank", 1, "rank", Display, 1);
        // The key is handed out as a QChar. A QString holding "m" would fail the type comparison
        // in checkRole.
        addRole("key", 0, "key", Display, QChar(QLatin1Char('m')));
        addRole("event", 0, "event", Display, QStringLiteral("modify"));
        addRole("event tool tip is the description", 0, "event", ToolTip, QStringLiteral("Modify file"));
        // An event without a known description still gives a text, an empty one, and not the event
        // name.
        addRole("unknown event has no description", 1, "event", ToolTip, QString());
        addRole("event edit", 0, "event", Edit, QStringLiteral("modify"));
        // Display is invalid for the two audit flags, so such a cell shows its check box and no
        // text beside it. The Edit role gives the check state as an int, not a bool.
        addRole("success display", 0, "success_audit", Display, QVariant());
        addRole("success check state", 0, "success_audit", CheckState, int(Qt::Checked));
        addRole("success tool tip", 0, "success_audit", ToolTip, QStringLiteral("Enable"));
        addRole("success edit", 0, "success_audit", Edit, int(Qt::Checked));
        addRole("no success check state", 1, "success_audit", CheckState, int(Qt::Unchecked));
        addRole("no success tool tip", 1, "success_audit", ToolTip, QStringLiteral("Disable"));
        addRole("failed check state", 1, "failed_audit", CheckState, int(Qt::Checked));
        addRole("no failed check state", 0, "failed_audit", CheckState, int(Qt::Unchecked));
        addRole("rank has no check box", 0, "rank", CheckState, QVariant());
    }

    void audit()
    {
        TableModel<Audit, AuditAdapter> model(Samples::audits());
        // The columns are looked up by key, so this setup stays right if the order of the columns
        // changes.
        model.setCheckBoxColumns({model.columnOf(QStringLiteral("success_audit")), model.columnOf(QStringLiteral("failed_audit"))});
        checkRole(model);
    }

    // The rows start from the second sample, "cdrom|alice|cdrom|640|off|description of cdrom". A
    // row for a known key differs from that in one field; a row for an unknown key does not differ
    // at all.
    void deviceWrites_data()
    {
        addWriteColumns();
        // The description keeps the old name, because the sample fixed that text when it was
        // built.
        addWrite("name", "name", QStringLiteral("disk"), "disk|alice|cdrom|640|off|description of cdrom");
        addWrite("user", "user", QStringLiteral("bob"), "cdrom|bob|cdrom|640|off|description of cdrom");
        addWrite("group", "group", QStringLiteral("plugdev"), "cdrom|alice|plugdev|640|off|description of cdrom");
        // The literal is octal, so the adapter receives the int 448, and the dump prints it in
        // octal again as 700.
        addWrite("permissions", "permissions", 0700, "cdrom|alice|cdrom|700|off|description of cdrom");
        // A text is read as a decimal number: 420 is 6*64 + 4*8 + 4, which is 644 in octal.
        // Permissions written as text must therefore not be given in octal digits.
        addWrite("permissions as text", "permissions", QStringLiteral("420"), "cdrom|alice|cdrom|644|off|description of cdrom");
        addWrite("enabled", "enabled", true, "cdrom|alice|cdrom|640|on|description of cdrom");
        // A device has a description, but the adapter offers no column for it, so the write is
        // dropped without a message.
        addWrite("unknown key", "description", QStringLiteral("changed"), "cdrom|alice|cdrom|640|off|description of cdrom");
        addWrite("key case matters", "Name", QStringLiteral("changed"), "cdrom|alice|cdrom|640|off|description of cdrom");
    }

    void deviceWrites()
    {
        checkWrite<DevicesAdapter>(Samples::devices().at(1));
    }

    void ruleWrites_data()
    {
        addWriteColumns();
        addWrite("name", "name", QStringLiteral("new"), "new|on|rule allow-keyboards");
        addWrite("enabled", "enabled", false, "allow-keyboards|off|rule allow-keyboards");
        addWrite("unknown key", "description", QStringLiteral("x"), "allow-keyboards|on|rule allow-keyboards");
    }

    void ruleWrites()
    {
        checkWrite<RulesAdapter>(Samples::rules().at(0));
    }

    // The starting record is "4||1|sd*|KERNEL!=sd*". Types and operators are written as plain
    // numbers and are not checked against the enumeration.
    void expressionWrites_data()
    {
        addWriteColumns();
        addWrite("type SubSystem", "type", 6, "6||1|sd*|SUBSYSTEM!=sd*");
        addWrite("type out of range", "type", 20, "20||1|sd*|");
        addWrite("operator ==", "operation", 0, "4||0|sd*|KERNEL==sd*");
        addWrite("operator out of range", "operation", 5, "4||5|sd*|KERNELsd*");
        // The key is stored, but the text of a KERNEL expression does not show it, so the last
        // part of the dump stays the same.
        addWrite("key", "key", QStringLiteral("x"), "4|x|1|sd*|KERNEL!=sd*");
        // Quotation marks are neither stripped nor escaped; they reach both the stored value and
        // the rule text.
        addWrite("value", "value", QStringLiteral("\"sda\""), "4||1|\"sda\"|KERNEL!=\"sda\"");
        addWrite("unknown key", "description", 3, "4||1|sd*|KERNEL!=sd*");
    }

    void expressionWrites()
    {
        checkWrite<ExpressionAdapter>(Samples::expressions().at(1));
    }

    void categoryWrites_data()
    {
        addWriteColumns();
        // The extra column holds the state before the write, and that is why these rows are
        // streamed by hand instead of through addWrite. "check" starts unchecked and "uncheck"
        // starts checked, so a write that did nothing would fail in both.
        QTest::addColumn<bool>("checked");
        QTest::newRow("check") << QStringLiteral("rank") << QVariant(int(Qt::Checked)) << QStringLiteral("public|0|checked") << false;
        QTest::newRow("uncheck") << QStringLiteral("rank") << QVariant(int(Qt::Unchecked)) << QStringLiteral("public|0|unchecked") << true;
        QTest::newRow("name is read-only") << QStringLiteral("name") << QVariant(QStringLiteral("other")) << QStringLiteral("public|0|checked") << true;
    }

    void categoryWrites()
    {
        QFETCH(bool, checked);
        // checkWrite fetches the other three columns itself. The record is built here because its
        // starting state changes from row to row, which a fixed sample could not offer.
        checkWrite<CategoryAdapter>(Samples::category(QStringLiteral("public"), 0, checked));
    }

    // The starting record is "unknownevent|u|1|-|failed". The two flags can be written; rank, key
    // and event cannot, and writing them leaves the dump unchanged.
    void auditWrites_data()
    {
        addWriteColumns();
        addWrite("mark success", "success_audit", int(Qt::Checked), "unknownevent|u|1|success|failed");
        addWrite("clear failed", "failed_audit", int(Qt::Unchecked), "unknownevent|u|1|-|-");
        // A flag is set by Qt::Checked, which is 2, and by no other value tried here.
        // PartiallyChecked is 1 and clears it.
        addWrite("partly checked clears", "failed_audit", int(Qt::PartiallyChecked), "unknownevent|u|1|-|-");
        // A bool does not work as a check state: true converts to 1, which is not Qt::Checked, so
        // the flag is cleared. An invalid value converts to 0 and has the same effect.
        addWrite("true clears", "failed_audit", true, "unknownevent|u|1|-|-");
        addWrite("invalid clears", "failed_audit", QVariant(), "unknownevent|u|1|-|-");
        addWrite("rank is read-only", "rank", 9, "unknownevent|u|1|-|failed");
        addWrite("key is read-only", "key", QChar(QLatin1Char('z')), "unknownevent|u|1|-|failed");
        addWrite("event is read-only", "event", QStringLiteral("net"), "unknownevent|u|1|-|failed");
    }

    void auditWrites()
    {
        checkWrite<AuditAdapter>(Samples::audits().at(1));
    }

    // The adapters are called while the table is built, and the rows carry their results, since
    // five different static calls could not be chosen by a value at run time without a switch. The
    // test body then has one thing to check: an unknown key gives an invalid value.
    void unknownKeys_data()
    {
        const QString description = QStringLiteral("description");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("devices") << DevicesAdapter::paramValueToView(Samples::devices().at(0), description);
        QTest::newRow("rules") << RulesAdapter::paramValueToView(Samples::rules().at(0), description);
        QTest::newRow("expressions") << ExpressionAdapter::paramValueToView(Samples::expressions().at(0), description);
        QTest::newRow("categories") << CategoryAdapter::paramValueToView(Samples::categories().at(0), description);
        QTest::newRow("audit") << AuditAdapter::paramValueToView(Samples::audits().at(0), description);
        QTest::newRow("empty key") << DevicesAdapter::paramValueToView(Samples::devices().at(0), QString());
    }

    void unknownKeys()
    {
        QFETCH(QVariant, value);
        QVERIFY(!value.isValid());
    }
};

// The generated code included below is needed here because the class with Q_OBJECT is defined in a
// source file and not in a header.
QTEST_MAIN(AdaptersTest)

#include "adapterstest.moc"
