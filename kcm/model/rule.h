// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "expression.h"

#include <QList>
#include <QObject>
#include <QString>

// A named, reusable set of match expressions that devices link to. Used as a value: copies
// never take the parent. A new rule starts disabled.
class Rule : public QObject
{
    Q_OBJECT

public:
    explicit Rule(QObject *parent = nullptr);
    // The form of a device's linked rule: name and flag only.
    Rule(const QString &name, bool enabled);
    Rule(const Rule &other);
    Rule &operator=(const Rule &other);
    ~Rule() override;

    QString name() const;
    void setName(const QString &name);
    QString description() const;
    void setDescription(const QString &description);
    bool enabled() const;
    void setEnabled(bool enabled);
    QList<Expression> expressions() const;
    void setExpressions(const QList<Expression> &expressions);

    // Same name (case-sensitive) and same flag; description and expressions are not compared.
    bool operator==(const Rule &other) const;

private:
    QString m_name;
    QString m_description;
    QList<Expression> m_expressions;
    bool m_enabled = false;
};
