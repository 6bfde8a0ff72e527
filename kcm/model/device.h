// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "auditstorage.h"
#include "expression.h"
#include "macattributes.h"
#include "rule.h"

#include <QList>
#include <QObject>
#include <QString>

// One kind of connectable hardware and how it may be used. Used as a value: copies never take
// the parent. A new device is enabled with permissions 0640.
class Device : public QObject
{
    Q_OBJECT

public:
    explicit Device(QObject *parent = nullptr);
    Device(const Device &other);
    Device &operator=(const Device &other);
    ~Device() override;

    QString name() const;
    void setName(const QString &name);
    QString userName() const;
    void setUserName(const QString &userName);
    QString groupName() const;
    void setGroupName(const QString &groupName);
    QString description() const;
    void setDescription(const QString &description);
    int permissions() const;
    void setPermissions(int permissions);
    bool enabled() const;
    void setEnabled(bool enabled);
    // Linked rules; a loaded device's entries carry only a name and an enabled flag.
    QList<Rule> rules() const;
    void setRules(const QList<Rule> &rules);
    QList<Expression> expressions() const;
    void setExpressions(const QList<Expression> &expressions);
    MacAttributes attributes() const;
    void setAttributes(const MacAttributes &attributes);
    AuditStorage auditStorage() const;
    void setAuditStorage(const AuditStorage &auditStorage);

    // Nine characters, owner/group/others, "r", "w", "x" or "_" each; higher bits are ignored.
    static QString filePermissionsToString(int permissions);

private:
    QString m_name;
    QString m_userName;
    QString m_groupName;
    QString m_description;
    int m_permissions = 0640;
    QList<Rule> m_rules;
    QList<Expression> m_expressions;
    MacAttributes m_attributes;
    AuditStorage m_auditStorage;
    bool m_enabled = true;
};
