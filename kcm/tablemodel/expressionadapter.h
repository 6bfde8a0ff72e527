// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "modelparamdescription.h"

#include "expression.h"

#include <QVariant>

#include <vector>

// Columns of the expressions table. Type and operator travel as their enum numbers; the table model shows their record names.
class ExpressionAdapter
{
public:
    static int id();
    static std::vector<ModelParamDescription> paramDescr;

    static QVariant paramValueToView(const Expression &record, const QString &param);
    static void setValueFromView(Expression &record, const QString &param, const QVariant &value);

    ExpressionAdapter() = delete;
};
