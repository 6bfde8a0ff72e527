// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "udevsyntax.h"

#include <cstdio>

namespace VEXA {

namespace {

// Checks text byte by byte against what a udev rule line may hold, and makes text printable for
// messages. The one UTF-8 decoder, nextCodePoint(), serves both sides: valueProblem() ends with a
// pass of it over the whole string, and printable() uses it to tell intact characters from stray
// bytes. No state is kept, and letters and digits are compared as ASCII ranges, so the locale has
// no influence.
bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Length of the valid UTF-8 sequence starting at text[i], or 0 when it is not valid
// (overlong forms, surrogates and code points above U+10FFFF included).
size_t utf8SequenceLength(const std::string &text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) {
        return 1;
    }
    size_t length;
    unsigned int minimum;
    unsigned int codePoint;
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        codePoint = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        codePoint = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        codePoint = c & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    return length;
}

} // namespace

bool UdevSyntax::isValidUtf8(const std::string &text)
{
    for (size_t i = 0; i < text.size();) {
        const size_t length = utf8SequenceLength(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string UdevSyntax::valueProblem(const std::string &value)
{
    for (const char c : value) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters.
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
    // Starting as true makes a leading '/' fail just as the second one in "a//b" does.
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
    // The empty test comes first because front() needs at least one character.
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

std::string UdevSyntax::printable(const std::string &text)
{
    std::string result;
    for (size_t i = 0; i < text.size();) {
        const auto u = static_cast<unsigned char>(text[i]);
        const size_t length = utf8SequenceLength(text, i);
        if (u >= 0x80 && length > 0) {
            result.append(text, i, length);
            i += length;
            continue;
        }
        if (u < 0x20 || u >= 0x7F || text[i] == '"' || text[i] == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", u);
            result += escaped;
        } else {
            result += text[i];
        }
        ++i;
    }
    return result;
}

} // namespace VEXA
