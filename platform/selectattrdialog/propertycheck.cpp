// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "propertycheck.h"

#include "utils.h"

#include <KLocalizedString>

#include <QTextCodec>

namespace {

bool isUtf8(const QByteArray &bytes)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// ENV{} keys as udev names them; the rule writer accepts no others.
bool isEnvName(const QByteArray &name)
{
    if (name.isEmpty() || (name.front() >= '0' && name.front() <= '9')) {
        return false;
    }
    for (const char c : name) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!letter && !(c >= '0' && c <= '9') && c != '_') {
            return false;
        }
    }
    return true;
}

} // namespace

QString PropertyCheck::problem(const QByteArray &name, const QByteArray &value)
{
    if (!isEnvName(name)) {
        return i18nd(Utils::TranslationDomain,
            "The property name holds characters other than Latin letters, digits and underscores, which a match expression cannot hold.");
    }
    if (!isUtf8(value)) {
        return i18nd(Utils::TranslationDomain, "The value is not valid UTF-8 text, so it cannot be matched as shown.");
    }
    for (const uint c : QString::fromUtf8(value).toUcs4()) {
        if (c == '"') {
            return i18nd(Utils::TranslationDomain, "The value holds a double quote, which a match expression cannot hold.");
        }
        if (c == '\\') {
            return i18nd(Utils::TranslationDomain, "The value holds a backslash, which udev would read as an escape.");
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
    return QString();
}
