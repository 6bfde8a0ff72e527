// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "propertycheck.h"

#include "utils.h"

#include "vexa/matchexpression.h"
#include "vexa/udevsyntax.h"

#include <KLocalizedString>

QString PropertyCheck::problem(const QByteArray &name, const QByteArray &value)
{
    if (!VEXA::UdevSyntax::isEnvKey(name.toStdString())) {
        return i18nd(Utils::TranslationDomain,
            "The property name holds characters other than Latin letters, digits and underscores, which a match expression cannot hold.");
    }
    if (!VEXA::UdevSyntax::isValidUtf8(value.toStdString())) {
        return i18nd(Utils::TranslationDomain, "The value is not valid UTF-8 text, so it cannot be matched as shown.");
    }
    for (const uint c : QString::fromUtf8(value).toUcs4()) {
        if (c == '"') {
            return i18nd(Utils::TranslationDomain, "The value holds a double quote, which a match expression cannot hold.");
        }
        if (c == '\\') {
            return i18nd(Utils::TranslationDomain, "The value holds a backslash, which udev would read as an escape.");
        }
        if (c == '|') {
            return i18nd(Utils::TranslationDomain,
                "The value holds \"|\", which udev reads as a choice between values, so no match expression can match this value alone.");
        }
        if (c == '%' || c == '$') {
            return i18nd(Utils::TranslationDomain, "The value holds \"%\" or \"$\", which udev would read as a substitution.");
        }
        if (QChar::category(c) == QChar::Other_Control) {
            return i18nd(Utils::TranslationDomain, "The value holds a control character, which a match expression cannot hold.");
        }
        // Invisible characters such as direction overrides would show the value otherwise
        // than what it matches.
        if (QChar::category(c) == QChar::Other_Format) {
            return i18nd(Utils::TranslationDomain, "The value holds an invisible formatting character, so it would not match what is shown.");
        }
        if (QChar::isSpace(c)) {
            return i18nd(Utils::TranslationDomain, "The value holds white space, but a match expression takes its value as one word.");
        }
    }
    // The device-access library has the last word: the pair becomes the expression it would
    // store, and whatever it refuses the helper would refuse too.
    std::string literal;
    VEXA::MatchExpression expression;
    std::string refusal;
    if (!VEXA::MatchExpression::literalValue(value.toStdString(), &literal)
        || !expression.parse("ENV{" + name.toStdString() + "}==\"" + literal + "\"", &refusal)) {
        return i18nd(Utils::TranslationDomain, "udev could not match this value as it is shown.");
    }
    return QString();
}

QString PropertyCheck::matchValue(const QString &value)
{
    std::string literal;
    return VEXA::MatchExpression::literalValue(value.toStdString(), &literal) ? QString::fromStdString(literal) : QString();
}
