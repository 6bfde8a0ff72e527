// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "audit.h"

#include <QList>
#include <QMap>
#include <QString>

// A device's audit masks. Bit n stands for the event on line n of the audit-info file.
class AuditStorage
{
public:
    AuditStorage(unsigned long long successAudit = 0, unsigned long long failAudit = 0);

    unsigned long long successAudit() const;
    void setSuccessAudit(const unsigned long long &successAudit);
    unsigned long long failAudit() const;
    void setFailAudit(const unsigned long long &failAudit);

    // One row per line of the audit-info file, in file order; lines that define no event give
    // "undefined" rows so that later events keep their bit. Empty when the file is unreadable.
    static QList<Audit> all();
    // The translated description of an event name, or an empty string for an unknown one.
    static QString eventDescription(const QString &event);

    static const char AuditInfoPath[];

private:
    // Event name -> translated description, built on first use.
    static const QMap<QString, QString> &auditTranslates();
    static QMap<QString, QString> buildAuditTranslates();

    unsigned long long m_successAudit;
    unsigned long long m_failAudit;
};
