// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QChar>
#include <QString>

// One line of the audit-info file, as a table row.
struct Audit
{
    QString event;
    // Translated; empty for an event name without a known description.
    QString description;
    QChar key;
    // Line index in the file, and so the event's bit in both audit masks.
    int rank = 0;
    bool success = false;
    bool failed = false;
};
