// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "categoryadapter.h"

#include "utils.h"

#include <KLocalizedString>

#include <QMetaType>
#include <QPair>

// Defined next to the functions the table model references (see devicesadapter.cpp).
std::vector<ModelParamDescription> CategoryAdapter::paramDescr = {
    {QStringLiteral("rank"), i18nd(Utils::TranslationDomain, "Rank")},
    {QStringLiteral("name"), i18nd(Utils::TranslationDomain, "Name")},
};

// The rank column's (rank, checked) pair travels in a QVariant; the comparator lets two
// such variants compare by value.
static const int pairMetaTypeId = [] {
    const int id = qRegisterMetaType<QPair<int, bool>>();
    QMetaType::registerEqualsComparator<QPair<int, bool>>();
    return id;
}();

int CategoryAdapter::id()
{
    Q_UNUSED(pairMetaTypeId)
    return 3;
}

QVariant CategoryAdapter::paramValueToView(const MacAttribute &record, const QString &param)
{
    if (param == QLatin1String("name")) {
        return record.name;
    }
    if (param == QLatin1String("rank")) {
        return QVariant::fromValue(QPair<int, bool>(record.rank, record.checked));
    }
    return {};
}

void CategoryAdapter::setValueFromView(MacAttribute &record, const QString &param, const QVariant &value)
{
    // The name and the rank come from the label database; only the check box is edited.
    if (param == QLatin1String("rank")) {
        record.checked = value.toBool();
    }
}
