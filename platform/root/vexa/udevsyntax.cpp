// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "udevsyntax.h"

#include <cstdio>

namespace VEXA {

namespace {

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool UdevSyntax::nextCodePoint(const std::string &text, size_t *i, char32_t *c)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(*i);
    size_t length;
    char32_t minimum;
    if (lead < 0x80) {
        *c = lead;
        ++*i;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        *c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        *c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        *c = lead & 0x07;
    } else {
        return false;
    }
    if (text.size() - *i < length) {
        return false;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((byte(*i + k) & 0xC0) != 0x80) {
            return false;
        }
        *c = (*c << 6) | (byte(*i + k) & 0x3F);
    }
    if (*c < minimum || *c > 0x10FFFF || (*c >= 0xD800 && *c <= 0xDFFF)) {
        return false;
    }
    *i += length;
    return true;
}

bool UdevSyntax::isValidUtf8(const std::string &text)
{
    char32_t c;
    for (size_t i = 0; i < text.size();) {
        // Most stored text is ASCII.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
        } else if (!nextCodePoint(text, &i, &c)) {
            return false;
        }
    }
    return true;
}

std::string UdevSyntax::valueProblem(const std::string &value)
{
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"') {
            return "contains a double quote";
        }
        if (c == '\\') {
            return "contains a backslash";
        }
        if (c == '%' || c == '$') {
            return "contains '%' or '$', which udev substitutes";
        }
        if (u < 0x20 || u == 0x7F) {
            return "contains a control character";
        }
    }
    if (!isValidUtf8(value)) {
        return "is not valid UTF-8";
    }
    return {};
}

bool UdevSyntax::isAccountName(const std::string &name)
{
    if (name.empty() || name.size() > 32) {
        return false;
    }
    if (!isAsciiLetter(name.front()) && name.front() != '_') {
        return false;
    }
    for (const char c : name) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_' && c != '.' && c != '-') {
            return false;
        }
    }
    return true;
}

bool UdevSyntax::isAttributeKey(const std::string &key)
{
    if (key.empty()) {
        return false;
    }
    bool segmentStart = true;
    for (const char c : key) {
        if (c == '/') {
            if (segmentStart) {
                return false; // leading '/' or an empty segment
            }
            segmentStart = true;
            continue;
        }
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_' && c != '.' && c != '-') {
            return false;
        }
        if (segmentStart && c == '.') {
            return false;
        }
        segmentStart = false;
    }
    return !segmentStart; // no trailing '/'
}

bool UdevSyntax::isEnvKey(const std::string &key)
{
    if (key.empty() || isAsciiDigit(key.front())) {
        return false;
    }
    for (const char c : key) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_') {
            return false;
        }
    }
    return true;
}

namespace {

// Code points that a terminal or a text view acts on rather than shows: the C1 controls
// (U+009B is an 8-bit CSI, U+009D an OSC) and the marks, embeddings, overrides and isolates
// that reorder the text around them (U+202E shows what follows backwards).
bool isInvisibleControl(char32_t c)
{
    return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string escaped(const std::string &text, bool quotes)
{
    std::string result;
    const auto escape = [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k) {
            char code[8];
            std::snprintf(code, sizeof(code), "\\x%02x", static_cast<unsigned char>(text[k]));
            result += code;
        }
    };
    for (size_t i = 0; i < text.size();) {
        const auto u = static_cast<unsigned char>(text[i]);
        size_t next = i;
        char32_t c;
        if (u >= 0x80 && UdevSyntax::nextCodePoint(text, &next, &c)) {
            if (isInvisibleControl(c)) {
                escape(i, next);
            } else {
                result.append(text, i, next - i);
            }
            i = next;
            continue;
        }
        if (u < 0x20 || u >= 0x7F || (quotes && (text[i] == '"' || text[i] == '\\'))) {
            escape(i, i + 1);
        } else {
            result += text[i];
        }
        ++i;
    }
    return result;
}

} // namespace

std::string UdevSyntax::printable(const std::string &text)
{
    return escaped(text, true);
}

std::string UdevSyntax::displayable(const std::string &text)
{
    return escaped(text, false);
}

} // namespace VEXA
