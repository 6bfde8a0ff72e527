// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "rule.h"

// Keeps a rule's data as plain values: the setters store what they get without checking or
// signalling, so whoever changes a rule must tell its observers.
Rule::Rule(QObject *parent)
    : QObject(parent)
{
}

Rule::Rule(const QString &name, bool enabled)
    : QObject(nullptr)
    , m_name(name)
    , m_enabled(enabled)
{
}

// QObject cannot be copied, so the base is built anew; signal connections of the source do not
// carry over.
Rule::Rule(const Rule &other)
    : QObject(nullptr)
    , m_name(other.m_name)
    , m_description(other.m_description)
    , m_expressions(other.m_expressions)
    , m_enabled(other.m_enabled)
{
}

Rule &Rule::operator=(const Rule &other)
{
    // The QObject base is left out: the target keeps its own parent and connections.
    if (this != &other) {
        m_name = other.m_name;
        m_description = other.m_description;
        m_expressions = other.m_expressions;
        m_enabled = other.m_enabled;
    }
    return *this;
}

Rule::~Rule() = default;

QString Rule::name() const
{
    return m_name;
}

void Rule::setName(const QString &name)
{
    m_name = name;
}

QString Rule::description() const
{
    return m_description;
}

void Rule::setDescription(const QString &description)
{
    m_description = description;
}

bool Rule::enabled() const
{
    return m_enabled;
}

void Rule::setEnabled(bool enabled)
{
    m_enabled = enabled;
}

QList<Expression> Rule::expressions() const
{
    return m_expressions;
}

void Rule::setExpressions(const QList<Expression> &expressions)
{
    m_expressions = expressions;
}

// QList::contains() relies on this: ("usb", true) does not match ("usb", false).
bool Rule::operator==(const Rule &other) const
{
    return m_name == other.m_name && m_enabled == other.m_enabled;
}
