// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "modelparamdescription.h"

#include "audit.h"

#include <QVariant>

#include <vector>

// Columns of the audit events table; the two mark columns carry Qt check states.
class AuditAdapter
{
public:
    static int id();
    static std::vector<ModelParamDescription> paramDescr;

    static QVariant paramValueToView(const Audit &record, const QString &param);
    static void setValueFromView(Audit &record, const QString &param, const QVariant &value);

    AuditAdapter() = delete;
};
