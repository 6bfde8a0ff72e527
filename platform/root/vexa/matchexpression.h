// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <string>

namespace VEXA {

// One stored match expression ("KERNEL==sd*", "ATTRS{idVendor}==\"0951\""), read strictly:
// anything the renderer could not write back as exactly one match token is refused.
class MatchExpression
{
public:
    // Parses the stored text form. On failure returns false and sets *problem to a short
    // reason; *this is then unspecified.
    bool parse(const std::string &text, std::string *problem);

    const std::string &field() const;
    const std::string &key() const;
    const std::string &op() const;
    // The value as it goes between the quotes of the rule line: one enclosing pair of
    // double quotes in the stored text is not part of it.
    const std::string &value() const;

    // The udev match token, e.g. ATTRS{idVendor}=="0951".
    std::string toUdev() const;

    // Whether this match keeps a line from taking every device node: an "==" whose value has,
    // in each of its "|" alternatives, a character that is neither the wildcard '*' or '?' nor
    // inside a "[...]" set of more than one character ("[*]" stands for '*' alone).
    // KERNEL==* or KERNEL!="" alone would take /dev/null too.
    bool narrows() const;

    // The value that matches exactly the text and nothing else: each '*', '?' and '[' in a set
    // of its own ("DATA*" gives "DATA[*]"). udev splits a value on '|' before anything else,
    // so a text with one cannot be matched as itself: false, and *value is left as it was.
    static bool literalValue(const std::string &text, std::string *value);

private:
    std::string m_field;
    std::string m_key;
    std::string m_op;
    std::string m_value;
};

} // namespace VEXA
