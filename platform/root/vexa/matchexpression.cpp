// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "matchexpression.h"

#include "udevsyntax.h"

#include <array>

namespace VEXA {

namespace {

enum class KeyKind {
    None,
    Attribute,
    Property,
};

struct Field
{
    const char *name;
    KeyKind key;
};

// The match fields the module offers; nothing else (RUN, PROGRAM, IMPORT, GOTO, assignments)
// can ever reach the rules file through an expression.
constexpr std::array<Field, 14> fields{{
    {"DEVPATH", KeyKind::None},
    {"NAME", KeyKind::None},
    {"SYMLINK", KeyKind::None},
    {"ENV", KeyKind::Property},
    {"KERNEL", KeyKind::None},
    {"KERNELS", KeyKind::None},
    {"SUBSYSTEM", KeyKind::None},
    {"SUBSYSTEMS", KeyKind::None},
    {"DRIVER", KeyKind::None},
    {"DRIVERS", KeyKind::None},
    {"ATTR", KeyKind::Attribute},
    {"ATTRS", KeyKind::Attribute},
    {"TAG", KeyKind::None},
    {"TAGS", KeyKind::None},
}};

// One "|" alternative of a pattern has a character that must be there as it is.
bool hasLiteral(const std::string &pattern, size_t begin, size_t end)
{
    for (size_t i = begin; i < end; ++i) {
        const char c = pattern[i];
        if (c == '*' || c == '?') {
            continue;
        }
        if (c != '[') {
            return true;
        }
        // A set of one character, not negated, stands for that character alone ("[*]", "[]]").
        if (i + 2 < end && pattern[i + 1] != '!' && pattern[i + 1] != '^' && pattern[i + 2] == ']') {
            return true;
        }
        // A set: a ']' right after "[" or "[!" belongs to it. Without its end everything left is
        // taken as part of it, which can only make the pattern count as wider.
        size_t close = i + 1;
        if (close < end && (pattern[close] == '!' || pattern[close] == '^')) {
            ++close;
        }
        if (close < end && pattern[close] == ']') {
            ++close;
        }
        while (close < end && pattern[close] != ']') {
            ++close;
        }
        i = close;
    }
    return false;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

bool MatchExpression::parse(const std::string &text, std::string *problem)
{
    size_t pos = 0;
    while (pos < text.size() && text[pos] >= 'A' && text[pos] <= 'Z') {
        ++pos;
    }
    m_field = text.substr(0, pos);
    const Field *field = nullptr;
    for (const Field &candidate : fields) {
        if (m_field == candidate.name) {
            field = &candidate;
            break;
        }
    }
    if (!field) {
        *problem = "has no known match field";
        return false;
    }

    m_key.clear();
    bool braces = false;
    if (pos < text.size() && text[pos] == '{') {
        braces = true;
        const size_t close = text.find('}', pos + 1);
        if (close == std::string::npos) {
            *problem = "has an unterminated key";
            return false;
        }
        m_key = text.substr(pos + 1, close - pos - 1);
        pos = close + 1;
    }
    switch (field->key) {
    case KeyKind::None:
        if (braces) {
            *problem = "has a key on a field that takes none";
            return false;
        }
        break;
    case KeyKind::Attribute:
        if (!UdevSyntax::isAttributeKey(m_key)) {
            *problem = "has a missing or invalid attribute key";
            return false;
        }
        break;
    case KeyKind::Property:
        if (!UdevSyntax::isEnvKey(m_key)) {
            *problem = "has a missing or invalid property key";
            return false;
        }
        break;
    }

    m_op = text.substr(pos, 2);
    if (m_op != "==" && m_op != "!=") {
        *problem = "has no '==' or '!=' operator";
        return false;
    }
    pos += 2;

    std::string raw = text.substr(pos);
    if (raw.empty()) {
        *problem = "has an empty value";
        return false;
    }
    for (const char c : raw) {
        if (isSpace(c)) {
            *problem = "has white space in its value";
            return false;
        }
    }
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
        raw = raw.substr(1, raw.size() - 2);
    }
    const std::string valueProblem = UdevSyntax::valueProblem(raw);
    if (!valueProblem.empty()) {
        *problem = "value " + valueProblem;
        return false;
    }
    m_value = raw;
    return true;
}

const std::string &MatchExpression::field() const
{
    return m_field;
}

const std::string &MatchExpression::key() const
{
    return m_key;
}

const std::string &MatchExpression::op() const
{
    return m_op;
}

const std::string &MatchExpression::value() const
{
    return m_value;
}

bool MatchExpression::narrows() const
{
    if (m_op != "==") {
        return false;
    }
    size_t begin = 0;
    for (;;) {
        const size_t bar = m_value.find('|', begin);
        const size_t end = bar == std::string::npos ? m_value.size() : bar;
        if (!hasLiteral(m_value, begin, end)) {
            return false;
        }
        if (bar == std::string::npos) {
            return true;
        }
        begin = bar + 1;
    }
}

std::string MatchExpression::toUdev() const
{
    std::string token = m_field;
    if (!m_key.empty()) {
        token += '{';
        token += m_key;
        token += '}';
    }
    token += m_op;
    token += '"';
    token += m_value;
    token += '"';
    return token;
}

bool MatchExpression::literalValue(const std::string &text, std::string *value)
{
    if (text.find('|') != std::string::npos) {
        return false;
    }
    std::string literal;
    literal.reserve(text.size());
    for (const char c : text) {
        if (c == '*' || c == '?' || c == '[') {
            literal += '[';
            literal += c;
            literal += ']';
        } else {
            literal += c;
        }
    }
    *value = literal;
    return true;
}

} // namespace VEXA
