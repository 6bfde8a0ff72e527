// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QObject>
#include <QString>

// One udev-style match condition of a device or rule, e.g. KERNEL==sd* or ATTRS{idVendor}==0951.
// A QObject only so that its enumerations are registered; it is used as a value: copies never
// take the parent.
class Expression : public QObject
{
    Q_OBJECT

public:
    enum class ExpressionType : qint32 {
        DevPath = 0,
        Name,
        Symlink,
        Env,
        Kernel,
        Kernels,
        SubSystem,
        SubSystems,
        Driver,
        Drivers,
        Attr,
        Attrs,
        Tag,
        Tags,
    };
    Q_ENUM(ExpressionType)

    enum class OperatorType : qint32 {
        EqualOperatorType = 0,
        NotEqualOperatorType,
    };
    Q_ENUM(OperatorType)

    explicit Expression(QObject *parent = nullptr);
    Expression(const Expression &other);
    Expression &operator=(const Expression &other);
    ~Expression() override;

    ExpressionType type() const;
    void setType(ExpressionType type);
    OperatorType operatorType() const;
    void setOperatorType(OperatorType operatorType);
    QString key() const;
    void setKey(const QString &key);
    QString value() const;
    void setValue(const QString &value);

    // The text of the type or operator in the stored form; a null string for a value outside
    // the enumeration.
    static QString recordTypeName(ExpressionType type);
    static QString recordOperatorName(OperatorType operatorType);

    // The stored text form. ENV, ATTR and ATTRS always get braces (even around an empty key);
    // other types never print a key. A null string when the type is out of range.
    QString toString() const;
    // False only for a keyed type (ENV, ATTR, ATTRS) whose key is empty.
    bool keyIsValid() const;

    // A new parentless expression owned by the caller, or null when the text holds no
    // expression. An unknown type name gives a DEVPATH expression.
    static Expression *fromString(const QString &text);
    // The same parse into an existing expression (its parent is kept), for readers of many
    // texts that want no object per text. False, leaving it unchanged, for no expression.
    static bool fromString(const QString &text, Expression &result);

private:
    ExpressionType m_type = ExpressionType::DevPath;
    OperatorType m_operatorType = OperatorType::EqualOperatorType;
    QString m_key;
    QString m_value;
};
