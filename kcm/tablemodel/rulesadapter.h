// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "modelparamdescription.h"

#include "rule.h"

#include <QVariant>

#include <vector>

// Columns of a rule list: name and whether the rule is in force.
class RulesAdapter
{
public:
    static int id();
    static std::vector<ModelParamDescription> paramDescr;

    static QVariant paramValueToView(const Rule &record, const QString &param);
    static void setValueFromView(Rule &record, const QString &param, const QVariant &value);

    RulesAdapter() = delete;
};
