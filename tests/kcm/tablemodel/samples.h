// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "audit.h"
#include "device.h"
#include "expression.h"
#include "macattribute.h"
#include "rule.h"

#include <QList>

// Small record sets shared by the table model tests.
namespace Samples {
// The description is derived from the name, for example "description of cdrom", so tests can tell
// whether a later write touched it. Permissions are mode bits, which callers write as octal
// literals.
inline Device device(const QString &name, const QString &user, const QString &group, int permissions, bool enabled)
{
    Device d;
    d.setName(name);
    d.setUserName(user);
    d.setGroupName(group);
    d.setPermissions(permissions);
    d.setEnabled(enabled);
    d.setDescription(QStringLiteral("description of %1").arg(name));
    return d;
}

// Tests address these records by position. Row 1 is the disabled one with user "alice", and row 2
// has no permission bits, so a new record belongs at the end.
inline QList<Device> devices()
{
    return {device(QStringLiteral("usb-storage"), QStringLiteral("root"), QStringLiteral("disk"), 0755, true),
        device(QStringLiteral("cdrom"), QStringLiteral("alice"), QStringLiteral("cdrom"), 0640, false),
        device(QStringLiteral("webcam"), QStringLiteral("bob"), QStringLiteral("video"), 0, true)};
}

inline Rule rule(const QString &name, bool enabled)
{
    Rule r(name, enabled);
    r.setDescription(QStringLiteral("rule %1").arg(name));
    return r;
}

inline QList<Rule> rules()
{
    return {rule(QStringLiteral("allow-keyboards"), true), rule(QStringLiteral("block-modems"), false), rule(QStringLiteral("audit-disks"), true)};
}

inline Expression expression(Expression::ExpressionType type, const QString &key, Expression::OperatorType op, const QString &value)
{
    Expression e;
    e.setType(type);
    e.setKey(key);
    e.setOperatorType(op);
    e.setValue(value);
    return e;
}

// The first record has a key and the other two have none. The second is the one with "!=", which
// makes it the starting point of the expression write tests.
inline QList<Expression> expressions()
{
    return {expression(Expression::ExpressionType::Attrs, QStringLiteral("idVendor"), Expression::OperatorType::EqualOperatorType, QStringLiteral("0951")),
        expression(Expression::ExpressionType::Kernel, QString(), Expression::OperatorType::NotEqualOperatorType, QStringLiteral("sd*")),
        expression(Expression::ExpressionType::Tags, QString(), Expression::OperatorType::EqualOperatorType, QStringLiteral("seat"))};
}

inline MacAttribute category(const QString &name, int rank, bool checked)
{
    MacAttribute a;
    a.name = name;
    a.rank = rank;
    a.valid = true;
    a.checked = checked;
    return a;
}

// The ranks include 0 and 63, and just the first record is checked, so a mixed-up row or flag is
// noticed.
inline QList<MacAttribute> categories()
{
    return {category(QStringLiteral("secret"), 5, true), category(QStringLiteral("public"), 0, false), category(QStringLiteral("high"), 63, false)};
}

inline Audit audit(const QString &event, QChar key, int rank, bool success, bool failed)
{
    Audit a;
    a.event = event;
    a.key = key;
    a.rank = rank;
    a.success = success;
    a.failed = failed;
    return a;
}

// The three records cover success alone, failure alone and neither. The last has a null character
// as its key, and "unknownevent" stands for an event without a description.
inline QList<Audit> audits()
{
    return {audit(QStringLiteral("modify"), QLatin1Char('m'), 0, true, false),
        audit(QStringLiteral("unknownevent"), QLatin1Char('u'), 1, false, true),
        audit(QStringLiteral("undefined"), QChar(), 2, false, false)};
}
} // namespace Samples
