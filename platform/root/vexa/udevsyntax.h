// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <string>

namespace VEXA {

// What may be written into a udev rules file. The file is run by udevd as root and its
// contents come from any authorized caller, so everything is checked against allow-lists
// rather than escaped: udev's own quoting is too irregular to escape into reliably.
class UdevSyntax
{
public:
    // Empty when the text can stand inside a plain "..." value of a rule line, else why not:
    // no quote or backslash (udev unescapes \" and joins lines on a trailing backslash), no
    // '%' or '$' (format substitution in assignments, and in keys), no control characters,
    // valid UTF-8 only.
    static std::string valueProblem(const std::string &value);

    // A user or group name that udev resolves as a name: letters, digits, '_', '.', '-',
    // not starting with a digit (a number would be taken as an id), at most 32 bytes.
    static bool isAccountName(const std::string &name);

    // A sysfs attribute path for ATTR{}/ATTRS{}: segments of letters, digits, '_', '.', '-'
    // separated by '/', no segment starting with '.', so no ".." and no "[subsystem/...]" form.
    static bool isAttributeKey(const std::string &key);

    // A property name for ENV{}.
    static bool isEnvKey(const std::string &key);

    // The code point starting at text[*i], advancing *i past it; false for bytes that are not
    // UTF-8 (overlong forms, surrogates and values above U+10FFFF included).
    static bool nextCodePoint(const std::string &text, size_t *i, char32_t *c);
    static bool isValidUtf8(const std::string &text);

    // The text with control characters (C0, DEL, C1 and the bidirectional marks, embeddings,
    // overrides and isolates), quotes, backslashes and invalid bytes shown as \xNN escapes of
    // their bytes, so that a hostile name can be quoted in a message on one line.
    static std::string printable(const std::string &text);

    // The same with quotes and backslashes kept: for a text that is shown on its own, or that
    // already quotes names made printable, as a skipped record's reason does.
    static std::string displayable(const std::string &text);
};

} // namespace VEXA
