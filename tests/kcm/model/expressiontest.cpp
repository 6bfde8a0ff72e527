// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "expression.h"

#include <QMetaEnum>
#include <QTest>

#include <memory>

using Type = Expression::ExpressionType;
using Op = Expression::OperatorType;

// Checks that expression text survives parsing by Expression::fromString and printing by toString,
// and that copies stay independent of their parents. A test with a matching _data function runs
// once per row, and the two are linked only by column names, so each QFETCH must use a name and
// type that addColumn declared. parseAndPrint pins which texts are accepted and what they become,
// everyTypeName walks the whole type enumeration, and print uses the setters to reach states that
// text cannot express. The class holds no data, so the tests do not depend on each other's order.
class ExpressionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseAndPrint_data();
    void parseAndPrint();
    void everyTypeName_data();
    void everyTypeName();
    void print_data();
    void print();
    void recordNames();
    void copiesNeverTakeTheParent();
};

// text -> parsed fields (or no expression) -> printed text
void ExpressionTest::parseAndPrint_data()
{
    // Rows stream their values in exactly this column order. A wrong type or count is only noticed
    // when the test runs, not when it compiles.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<Type>("type");
    QTest::addColumn<QString>("key");
    QTest::addColumn<Op>("op");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("keyValid");
    QTest::addColumn<QString>("printed");

    QTest::newRow("plain") << "KERNEL==sd*" << true << Type::Kernel << QString() << Op::EqualOperatorType << "sd*" << true << "KERNEL==sd*";
    // The value is the five characters "sd*" with both quotes, so printing must not add a second
    // pair.
    QTest::newRow("quotes belong to the value") << "KERNEL==\"sd*\"" << true << Type::Kernel << QString() << Op::EqualOperatorType << "\"sd*\"" << true
                                                << "KERNEL==\"sd*\"";
    QTest::newRow("keyed") << "ATTRS{idVendor}==0951" << true << Type::Attrs << "idVendor" << Op::EqualOperatorType << "0951" << true
                           << "ATTRS{idVendor}==0951";
    QTest::newRow("not equal") << "ENV{ID_BUS}!=usb" << true << Type::Env << "ID_BUS" << Op::NotEqualOperatorType << "usb" << true << "ENV{ID_BUS}!=usb";
    // The value stops at the first space: "sda extra" gives "sda", and the printed text is shorter
    // than the input.
    QTest::newRow("trailing text ignored") << "KERNEL==sda extra" << true << Type::Kernel << QString() << Op::EqualOperatorType << "sda" << true
                                           << "KERNEL==sda";
    // The last operator splits the text. Here the name becomes "KERNEL==a", which is no record
    // name, so the type falls back to DevPath and only "b" is left as the value.
    QTest::newRow("greedy type capture ==") << "KERNEL==a==b" << true << Type::DevPath << QString() << Op::EqualOperatorType << "b" << true << "DEVPATH==b";
    // Same split with mixed operators: the name is "NAME==x" and the later != decides the
    // operator.
    QTest::newRow("greedy type capture !=") << "NAME==x!=y" << true << Type::DevPath << QString() << Op::NotEqualOperatorType << "y" << true << "DEVPATH!=y";
    // Names must match exactly, including case and surrounding spaces. A mismatch is not a parse
    // failure but yields DevPath, so a caller cannot detect an unknown name from the result being
    // null.
    QTest::newRow("lower-case name") << "kernel==sda" << true << Type::DevPath << QString() << Op::EqualOperatorType << "sda" << true << "DEVPATH==sda";
    QTest::newRow("leading space") << " KERNEL==sda" << true << Type::DevPath << QString() << Op::EqualOperatorType << "sda" << true << "DEVPATH==sda";
    // The key "a" is still read, but DevPath prints no key, so it is missing from the printed
    // text.
    QTest::newRow("space before brace") << "ATTRS {a}==b" << true << Type::DevPath << "a" << Op::EqualOperatorType << "b" << true << "DEVPATH==b";
    QTest::newRow("unknown name") << "FOO==bar" << true << Type::DevPath << QString() << Op::EqualOperatorType << "bar" << true << "DEVPATH==bar";
    // Attrs, Attr and Env need a key. Without one the text still parses, keyIsValid() is false,
    // and printing writes empty braces, so "ATTRS==x" comes back as "ATTRS{}==x".
    QTest::newRow("ATTRS without key") << "ATTRS==x" << true << Type::Attrs << QString() << Op::EqualOperatorType << "x" << false << "ATTRS{}==x";
    QTest::newRow("ATTR without key") << "ATTR==x" << true << Type::Attr << QString() << Op::EqualOperatorType << "x" << false << "ATTR{}==x";
    QTest::newRow("ENV without key") << "ENV!=x" << true << Type::Env << QString() << Op::NotEqualOperatorType << "x" << false << "ENV{}!=x";
    // The key is stored but affects neither validity nor printing for a type that takes none.
    QTest::newRow("key on a keyless type") << "KERNEL{x}==sda" << true << Type::Kernel << "x" << Op::EqualOperatorType << "sda" << true << "KERNEL==sda";
    // Catches printing by chained QString::arg() calls, where a later call would replace the %1 or
    // %2 that came in with the key or value.
    QTest::newRow("placeholders stay literal") << "ATTRS{%1}==%2%1" << true << Type::Attrs << "%1" << Op::EqualOperatorType << "%2%1" << true
                                               << "ATTRS{%1}==%2%1";
    QTest::newRow("placeholder in a keyless value") << "TAG==%1" << true << Type::Tag << QString() << Op::EqualOperatorType << "%1" << true << "TAG==%1";

    // For rows that do not parse, the columns after false are only fillers: every column needs a
    // value, but parseAndPrint() returns before fetching these.
    QTest::newRow("single equals sign") << "KERNEL=sda" << false << Type::DevPath << QString() << Op::EqualOperatorType << QString() << false << QString();
    // The value must begin directly after the operator. Trailing text is tolerated, a leading
    // space is not.
    QTest::newRow("space after operator") << "KERNEL== sda" << false << Type::DevPath << QString() << Op::EqualOperatorType << QString() << false << QString();
    QTest::newRow("empty") << "" << false << Type::DevPath << QString() << Op::EqualOperatorType << QString() << false << QString();
    QTest::newRow("assignment form") << "KERNEL+=sda" << false << Type::DevPath << QString() << Op::EqualOperatorType << QString() << false << QString();
    // A value needs at least one character; an operator alone is not an expression.
    QTest::newRow("no value") << "KERNEL==" << false << Type::DevPath << QString() << Op::EqualOperatorType << QString() << false << QString();
}

void ExpressionTest::parseAndPrint()
{
    QFETCH(QString, text);
    QFETCH(bool, parses);

    // The caller owns the returned object. The smart pointer also frees it when a failing check
    // returns early.
    const std::unique_ptr<Expression> expression(Expression::fromString(text));

    // The in-place form gives the same result and leaves nothing of an earlier parse behind;
    // without an expression it leaves the target as it was.
    QObject owner;
    // The owner is declared first so that it is destroyed last. In the other order it would delete
    // this stack object as its child.
    Expression reused(&owner);
    // No row expects Tags, "stale" or "old", so anything that survives a successful parse shows up
    // in the comparisons at the end.
    reused.setType(Type::Tags);
    reused.setOperatorType(Op::NotEqualOperatorType);
    reused.setKey(QStringLiteral("stale"));
    reused.setValue(QStringLiteral("old"));
    QCOMPARE(Expression::fromString(text, reused), parses);
    QCOMPARE(reused.parent(), &owner);

    if (!parses) {
        QVERIFY(!expression);
        // Tags prints no key, so this text cannot show whether the key was kept; the next check
        // does that.
        QCOMPARE(reused.toString(), QStringLiteral("TAGS!=old"));
        QCOMPARE(reused.key(), QStringLiteral("stale"));
        return;
    }
    // A failing QVERIFY returns from the function, which keeps the checks below from dereferencing
    // null.
    QVERIFY(expression);
    QFETCH(Type, type);
    QFETCH(QString, key);
    QFETCH(Op, op);
    QFETCH(QString, value);
    QFETCH(bool, keyValid);
    QFETCH(QString, printed);

    QCOMPARE(expression->parent(), nullptr);
    QCOMPARE(expression->type(), type);
    // QString compares null and empty as equal, so rows with QString() do not settle which of the
    // two a missing key is.
    QCOMPARE(expression->key(), key);
    QCOMPARE(expression->operatorType(), op);
    QCOMPARE(expression->value(), value);
    QCOMPARE(expression->keyIsValid(), keyValid);
    QCOMPARE(expression->toString(), printed);

    QCOMPARE(reused.type(), type);
    // For "KERNEL==sd*" the old "stale" must have become empty, although the text has no key to
    // overwrite it with.
    QCOMPARE(reused.key(), key);
    QCOMPARE(reused.operatorType(), op);
    QCOMPARE(reused.value(), value);
}

// Every record name parses to its own type (no name is read as a prefix of another) and
// prints back unchanged.
void ExpressionTest::everyTypeName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Type>("type");
    QTest::addColumn<bool>("keyed");

    const struct
    {
        const char *name;
        Type type;
        // Whether the text needs a {key} part to print back unchanged.
        bool keyed;
    } table[] = {
        {"DEVPATH", Type::DevPath, false},
        {"NAME", Type::Name, false},
        {"SYMLINK", Type::Symlink, false},
        {"ENV", Type::Env, true},
        {"KERNEL", Type::Kernel, false},
        {"KERNELS", Type::Kernels, false},
        {"SUBSYSTEM", Type::SubSystem, false},
        {"SUBSYSTEMS", Type::SubSystems, false},
        {"DRIVER", Type::Driver, false},
        {"DRIVERS", Type::Drivers, false},
        {"ATTR", Type::Attr, true},
        {"ATTRS", Type::Attrs, true},
        {"TAG", Type::Tag, false},
        {"TAGS", Type::Tags, false},
    };
    for (const auto &row : table) {
        QTest::newRow(row.name) << QString::fromLatin1(row.name) << row.type << row.keyed;
    }
    // Ties the table to the enumeration: a type added without a row here makes the counts differ.
    // The cast is needed because QCOMPARE wants both sides to have the same type.
    QCOMPARE(int(std::size(table)), QMetaEnum::fromType<Type>().keyCount());
}

void ExpressionTest::everyTypeName()
{
    QFETCH(QString, name);
    QFETCH(Type, type);
    QFETCH(bool, keyed);

    QCOMPARE(Expression::recordTypeName(type), name);
    // Env gives "ENV{k}!=v" and Kernel gives "KERNEL!=v". Since == is the default operator, using
    // != also exposes an operator that was never set.
    const QString text = keyed ? name + QStringLiteral("{k}!=v") : name + QStringLiteral("!=v");
    const std::unique_ptr<Expression> expression(Expression::fromString(text));
    QVERIFY(expression);
    QCOMPARE(expression->type(), type);
    QCOMPARE(expression->toString(), text);
}

// Expressions built through the setters, including numbers outside the enumerations.
void ExpressionTest::print_data()
{
    // Type and operator are plain ints so that rows can hold numbers without an enumerator, and -2
    // as the marker for "do not call the setter".
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("isNull");
    QTest::addColumn<QString>("printed");

    QTest::newRow("default") << -2 << -2 << QString() << QString() << false << "DEVPATH==";
    // A type without a record name makes the whole result null, and the value "x" is dropped with
    // it.
    QTest::newRow("type 14") << 14 << 0 << QString() << "x" << true << QString();
    QTest::newRow("type -1") << -1 << 0 << QString() << "x" << true << QString();
    // An unknown operator, unlike an unknown type, only leaves a gap: "KERNEL", nothing, "sda".
    QTest::newRow("operator 2") << int(Type::Kernel) << 2 << QString() << "sda" << false << "KERNELsda";
    QTest::newRow("operator -1 keyed") << int(Type::Env) << -1 << "K"
                                       << "v" << false << "ENV{K}v";
    QTest::newRow("key not printed on keyless type") << int(Type::Tags) << 1 << "hidden"
                                                     << "t" << false << "TAGS!=t";
    QTest::newRow("empty key braces") << int(Type::Attr) << 0 << QString() << "1" << false << "ATTR{}==1";
    QTest::newRow("placeholders in key and value") << int(Type::Env) << 0 << "%1%2"
                                                   << "%3 %1" << false << "ENV{%1%2}==%3 %1";
}

void ExpressionTest::print()
{
    QFETCH(int, type);
    QFETCH(int, op);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, isNull);
    QFETCH(QString, printed);

    Expression expression;
    // -2 keeps the default.
    if (type != -2) {
        // The setter must store the number as it is, without clamping or rejecting it.
        expression.setType(static_cast<Type>(type));
        QCOMPARE(int(expression.type()), type);
    }
    if (op != -2) {
        expression.setOperatorType(static_cast<Op>(op));
        QCOMPARE(int(expression.operatorType()), op);
    }
    expression.setKey(key);
    expression.setValue(value);

    const QString text = expression.toString();
    // Checked separately because comparing the texts would accept an empty string where a null one
    // is expected.
    QCOMPARE(text.isNull(), isNull);
    QCOMPARE(text, printed);
}

void ExpressionTest::recordNames()
{
    QVERIFY(Expression::recordTypeName(static_cast<Type>(14)).isNull());
    QVERIFY(Expression::recordTypeName(static_cast<Type>(-1)).isNull());
    QCOMPARE(Expression::recordOperatorName(Op::EqualOperatorType), QStringLiteral("=="));
    QCOMPARE(Expression::recordOperatorName(Op::NotEqualOperatorType), QStringLiteral("!="));
    QVERIFY(Expression::recordOperatorName(static_cast<Op>(2)).isNull());
    // A third operator would fail here, a reminder that the names above need a check for it too.
    QCOMPARE(QMetaEnum::fromType<Op>().keyCount(), 2);
}

void ExpressionTest::copiesNeverTakeTheParent()
{
    QObject owner;
    Expression original(&owner);
    original.setType(Type::Attrs);
    original.setOperatorType(Op::NotEqualOperatorType);
    original.setKey(QStringLiteral("idVendor"));
    original.setValue(QStringLiteral("0951"));

    // QObject itself cannot be copied, so Expression copies its own fields and the new object
    // starts without a parent.
    const Expression copy(original);
    QCOMPARE(copy.parent(), nullptr);
    QCOMPARE(copy.toString(), QStringLiteral("ATTRS{idVendor}!=0951"));

    QObject otherOwner;
    Expression assigned(&otherOwner);
    // Assignment takes over the fields only; the target stays with the parent it already had.
    assigned = original;
    QCOMPARE(assigned.parent(), &otherOwner);
    QCOMPARE(assigned.toString(), original.toString());

    // Assigning through a reference avoids the compiler warning that a plain self-assignment can
    // cause.
    Expression &self = assigned;
    assigned = self;
    QCOMPARE(assigned.toString(), QStringLiteral("ATTRS{idVendor}!=0951"));
    // Only the original is a child of owner, so neither the copy nor the assignment registered
    // itself there.
    QCOMPARE(owner.children().size(), 1);
}

QTEST_GUILESS_MAIN(ExpressionTest)
#include "expressiontest.moc"
