// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "rulesadapter.h"

#include "utils.h"

#include <KLocalizedString>

// Defined next to the functions the table model references (see devicesadapter.cpp).
std::vector<ModelParamDescription> RulesAdapter::paramDescr = {
    {QStringLiteral("name"), i18nd(Utils::TranslationDomain, "Name")},
    {QStringLiteral("enabled"), i18nd(Utils::TranslationDomain, "Enabled")},
};

// Must stay different from the ids TableModel tests for (2, 3 and 4); rules then take the plain
// path, with no special tooltip, check state or name lookup.
int RulesAdapter::id()
{
    return 1;
}

QVariant RulesAdapter::paramValueToView(const Rule &record, const QString &param)
{
    if (param == QLatin1String("name")) {
        return record.name();
    }
    if (param == QLatin1String("enabled")) {
        return record.enabled() ? i18nd(Utils::TranslationDomain, "Yes") : i18nd(Utils::TranslationDomain, "No");
    }
    return {};
}

// The enabled column reads out as a translated word but is written as a bool. QVariant turns
// non-empty text other than 0 or false into true, so the shown word cannot be passed back.
void RulesAdapter::setValueFromView(Rule &record, const QString &param, const QVariant &value)
{
    if (param == QLatin1String("name")) {
        record.setName(value.toString());
    } else if (param == QLatin1String("enabled")) {
        record.setEnabled(value.toBool());
    }
}
