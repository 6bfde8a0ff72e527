// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "expression.h"

#include <QMetaEnum>
#include <QRegularExpression>

// Holds one match condition and converts it between its fields and the stored text.
// recordTypeName() and recordOperatorName() are the only tables of the stored names: toString()
// prints from them, and fromString() finds a type or operator by comparing the text with the name
// of each enumerator in turn. A new enumerator therefore needs its name there to work in both
// directions. The setters check nothing; keyIsValid() is the separate test for a missing key.
Expression::Expression(QObject *parent)
    : QObject(parent)
{
}

// Copies the four fields by hand, since QObject cannot be copied; a new field has to be added here
// and in operator=.
Expression::Expression(const Expression &other)
    : QObject(nullptr)
    , m_type(other.m_type)
    , m_operatorType(other.m_operatorType)
    , m_key(other.m_key)
    , m_value(other.m_value)
{
}

Expression &Expression::operator=(const Expression &other)
{
    // The QObject base takes no part in the assignment, so the target keeps its parent.
    if (this != &other) {
        m_type = other.m_type;
        m_operatorType = other.m_operatorType;
        m_key = other.m_key;
        m_value = other.m_value;
    }
    return *this;
}

Expression::~Expression() = default;

Expression::ExpressionType Expression::type() const
{
    return m_type;
}

void Expression::setType(ExpressionType type)
{
    m_type = type;
}

Expression::OperatorType Expression::operatorType() const
{
    return m_operatorType;
}

void Expression::setOperatorType(OperatorType operatorType)
{
    m_operatorType = operatorType;
}

QString Expression::key() const
{
    return m_key;
}

void Expression::setKey(const QString &key)
{
    m_key = key;
}

QString Expression::value() const
{
    return m_value;
}

void Expression::setValue(const QString &value)
{
    m_value = value;
}

QString Expression::recordTypeName(ExpressionType type)
{
    // Without a default label the compiler can warn when a new enumerator has no name here. A
    // value cast from outside the enumeration falls through to the null string below.
    switch (type) {
    case ExpressionType::DevPath:
        return QStringLiteral("DEVPATH");
    case ExpressionType::Name:
        return QStringLiteral("NAME");
    case ExpressionType::Symlink:
        return QStringLiteral("SYMLINK");
    case ExpressionType::Env:
        return QStringLiteral("ENV");
    case ExpressionType::Kernel:
        return QStringLiteral("KERNEL");
    case ExpressionType::Kernels:
        return QStringLiteral("KERNELS");
    case ExpressionType::SubSystem:
        return QStringLiteral("SUBSYSTEM");
    case ExpressionType::SubSystems:
        return QStringLiteral("SUBSYSTEMS");
    case ExpressionType::Driver:
        return QStringLiteral("DRIVER");
    case ExpressionType::Drivers:
        return QStringLiteral("DRIVERS");
    case ExpressionType::Attr:
        return QStringLiteral("ATTR");
    case ExpressionType::Attrs:
        return QStringLiteral("ATTRS");
    case ExpressionType::Tag:
        return QStringLiteral("TAG");
    case ExpressionType::Tags:
        return QStringLiteral("TAGS");
    }
    return QString();
}

QString Expression::recordOperatorName(OperatorType operatorType)
{
    switch (operatorType) {
    case OperatorType::EqualOperatorType:
        return QStringLiteral("==");
    case OperatorType::NotEqualOperatorType:
        return QStringLiteral("!=");
    }
    return QString();
}

// The one place that decides which types have a key; toString() and keyIsValid() both follow it,
// so the printed form and the check stay in step.
static bool typeTakesKey(Expression::ExpressionType type)
{
    return type == Expression::ExpressionType::Env || type == Expression::ExpressionType::Attr || type == Expression::ExpressionType::Attrs;
}

QString Expression::toString() const
{
    const QString typeName = recordTypeName(m_type);
    if (typeName.isNull()) {
        return QString();
    }
    // Plain concatenation, so that a "%1" inside a key or value is kept as written.
    const QString operatorName = recordOperatorName(m_operatorType);
    // A key left on a type that takes none is not printed: type Kernel with key "x" and value
    // "sda" gives KERNEL==sda.
    if (typeTakesKey(m_type)) {
        return typeName + QLatin1Char('{') + m_key + QLatin1Char('}') + operatorName + m_value;
    }
    return typeName + operatorName + m_value;
}

bool Expression::keyIsValid() const
{
    // For a type without a key the content of m_key does not matter, so changing the type can
    // change the answer.
    return !typeTakesKey(m_type) || !m_key.isEmpty();
}

// A wrapper around the other overload, so both accept the same texts; the new object is deleted
// again when the parse fails.
Expression *Expression::fromString(const QString &text)
{
    auto *expression = new Expression;
    if (!fromString(text, *expression)) {
        delete expression;
        return nullptr;
    }
    return expression;
}

bool Expression::fromString(const QString &text, Expression &result)
{
    // Compiled once for the whole process; the database holds thousands of expressions.
    static const QRegularExpression pattern(QStringLiteral("([^{]+)(\\{([^{}]+)\\})?([!=]=)(\\S+)"));
    // The loops below cast 0 to count - 1 to the enumeration, so the enumerators must stay
    // numbered from 0 without gaps. With the 14 types now, the last index tried is 13, Tags.
    static const int typeCount = QMetaEnum::fromType<ExpressionType>().keyCount();
    static const int operatorCount = QMetaEnum::fromType<OperatorType>().keyCount();

    // For ATTRS{idVendor}==0951, group 1 is ATTRS, 3 is idVendor, 4 is == and 5 is 0951. Group 2
    // is the key with its braces and serves only to make both optional together.
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return false;
    }

    // These references point into the text held by match, so nothing is copied until toString()
    // below; they must not outlive match.
    const QStringRef typeName = match.capturedRef(1);
    const QStringRef key = match.capturedRef(3);
    const QStringRef operatorName = match.capturedRef(4);
    const QStringRef value = match.capturedRef(5);
    if (value.isEmpty()) {
        return false;
    }

    ExpressionType type = ExpressionType::DevPath;
    for (int i = 0; i < typeCount; ++i) {
        const auto candidate = static_cast<ExpressionType>(i);
        // Whole names are compared, case included: ATTR stops at index 10 and is not confused with
        // ATTRS at 11, while "kernel" matches nothing and keeps the DevPath set above.
        if (typeName == recordTypeName(candidate)) {
            type = candidate;
            break;
        }
    }

    // The pattern lets through only == and !=, and both have an enumerator, so this loop always
    // finds its operator.
    OperatorType operatorType = OperatorType::EqualOperatorType;
    for (int i = 0; i < operatorCount; ++i) {
        const auto candidate = static_cast<OperatorType>(i);
        if (operatorName == recordOperatorName(candidate)) {
            operatorType = candidate;
            break;
        }
    }

    // The result is written only from here on, after the last return of false; this keeps the
    // caller's object unchanged when the parse fails.
    result.m_type = type;
    result.m_operatorType = operatorType;
    result.m_value = value.toString();
    // An existing expression may carry a key from an earlier text.
    result.m_key = key.isEmpty() ? QString() : key.toString();
    return true;
}
