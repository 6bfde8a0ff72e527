// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "expressionadapter.h"

#include "utils.h"

#include <KLocalizedString>

// Defined next to the functions the table model references (see devicesadapter.cpp).
std::vector<ModelParamDescription> ExpressionAdapter::paramDescr = {
    {QStringLiteral("type"), i18nd(Utils::TranslationDomain, "Type")},
    {QStringLiteral("key"), i18nd(Utils::TranslationDomain, "Key")},
    {QStringLiteral("operation"), i18nd(Utils::TranslationDomain, "Operation")},
    {QStringLiteral("value"), i18nd(Utils::TranslationDomain, "Value")},
};

int ExpressionAdapter::id()
{
    return 2;
}

QVariant ExpressionAdapter::paramValueToView(const Expression &record, const QString &param)
{
    if (param == QLatin1String("type")) {
        return static_cast<int>(record.type());
    }
    if (param == QLatin1String("key")) {
        return record.key();
    }
    if (param == QLatin1String("operation")) {
        return static_cast<int>(record.operatorType());
    }
    if (param == QLatin1String("value")) {
        return record.value();
    }
    return {};
}

void ExpressionAdapter::setValueFromView(Expression &record, const QString &param, const QVariant &value)
{
    // Numbers outside the enumerations are stored as they are; such an expression prints
    // as an empty text, which the editor refuses to save.
    if (param == QLatin1String("type")) {
        record.setType(static_cast<Expression::ExpressionType>(value.toInt()));
    } else if (param == QLatin1String("key")) {
        record.setKey(value.toString());
    } else if (param == QLatin1String("operation")) {
        record.setOperatorType(static_cast<Expression::OperatorType>(value.toInt()));
    } else if (param == QLatin1String("value")) {
        record.setValue(value.toString());
    }
}
