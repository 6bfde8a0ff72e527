// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "device.h"

// Holds the settings of one device and hands them out and takes them in as whole values. Getters
// return copies, so a changed list or attribute set reaches the device only when it is passed back
// to the matching setter. The setters store what they get without checking it and emit no signal.
Device::Device(QObject *parent)
    : QObject(parent)
{
}

// QObject has no copy constructor, so the base is started afresh and each member is listed by
// hand. A member added to the class has to be added here and in operator=, or copies silently keep
// its default.
Device::Device(const Device &other)
    : QObject(nullptr)
    , m_name(other.m_name)
    , m_userName(other.m_userName)
    , m_groupName(other.m_groupName)
    , m_description(other.m_description)
    , m_permissions(other.m_permissions)
    , m_rules(other.m_rules)
    , m_expressions(other.m_expressions)
    , m_attributes(other.m_attributes)
    , m_auditStorage(other.m_auditStorage)
    , m_enabled(other.m_enabled)
{
}

Device &Device::operator=(const Device &other)
{
    // Only the members are assigned; the QObject base is left alone, so the target keeps its own
    // parent and connections.
    if (this != &other) {
        m_name = other.m_name;
        m_userName = other.m_userName;
        m_groupName = other.m_groupName;
        m_description = other.m_description;
        m_permissions = other.m_permissions;
        m_rules = other.m_rules;
        m_expressions = other.m_expressions;
        m_attributes = other.m_attributes;
        m_auditStorage = other.m_auditStorage;
        m_enabled = other.m_enabled;
    }
    return *this;
}

Device::~Device() = default;

QString Device::name() const
{
    return m_name;
}

void Device::setName(const QString &name)
{
    m_name = name;
}

QString Device::userName() const
{
    return m_userName;
}

void Device::setUserName(const QString &userName)
{
    m_userName = userName;
}

QString Device::groupName() const
{
    return m_groupName;
}

void Device::setGroupName(const QString &groupName)
{
    m_groupName = groupName;
}

QString Device::description() const
{
    return m_description;
}

void Device::setDescription(const QString &description)
{
    m_description = description;
}

int Device::permissions() const
{
    return m_permissions;
}

// The whole int is kept, including bits above the nine that filePermissionsToString() shows.
void Device::setPermissions(int permissions)
{
    m_permissions = permissions;
}

bool Device::enabled() const
{
    return m_enabled;
}

void Device::setEnabled(bool enabled)
{
    m_enabled = enabled;
}

QList<Rule> Device::rules() const
{
    return m_rules;
}

void Device::setRules(const QList<Rule> &rules)
{
    m_rules = rules;
}

QList<Expression> Device::expressions() const
{
    return m_expressions;
}

void Device::setExpressions(const QList<Expression> &expressions)
{
    m_expressions = expressions;
}

MacAttributes Device::attributes() const
{
    return m_attributes;
}

void Device::setAttributes(const MacAttributes &attributes)
{
    m_attributes = attributes;
}

AuditStorage Device::auditStorage() const
{
    return m_auditStorage;
}

void Device::setAuditStorage(const AuditStorage &auditStorage)
{
    m_auditStorage = auditStorage;
}

QString Device::filePermissionsToString(int permissions)
{
    static const char letters[3] = {'r', 'w', 'x'};
    QString text;
    text.reserve(9);
    // Walks from the owner's read bit down to the others' execute bit; (8 - bit) % 3 picks the
    // letter. For 0640, bits 8, 7 and 5 are set, which gives "rw_r_____".
    for (int bit = 8; bit >= 0; --bit) {
        text.append((permissions & (1 << bit)) ? QLatin1Char(letters[(8 - bit) % 3]) : QLatin1Char('_'));
    }
    return text;
}
