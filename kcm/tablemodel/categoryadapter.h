// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "modelparamdescription.h"

#include "macattribute.h"

#include <QVariant>

#include <vector>

// Columns of the MAC categories table. The rank column carries (rank, checked) as a QPair<int, bool>, the check box of the category.
class CategoryAdapter
{
public:
    static int id();
    static std::vector<ModelParamDescription> paramDescr;

    static QVariant paramValueToView(const MacAttribute &record, const QString &param);
    static void setValueFromView(MacAttribute &record, const QString &param, const QVariant &value);

    CategoryAdapter() = delete;
};
