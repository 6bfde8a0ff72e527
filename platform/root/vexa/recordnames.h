// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "dev.h"
#include "rule.h"

#include <cstddef>
#include <string>

namespace VEXA {

// What a device or rule name (and a device's link to a rule) may be, so that every reader
// takes it for the same name: udev stores no property value of more than 511 bytes and
// compares bytes, while the settings module decodes the text and so drops a leading byte
// order mark and cannot show control or other invisible characters. Writers refuse other
// names; records already stored are still read.
class RecordNames
{
public:
    // In bytes of UTF-8, well below what udev stores, with room for its own quoting.
    static constexpr size_t MaximumLength = 255;

    // Why the text cannot be a name, as "the name ..." (empty when it can): empty, longer than
    // MaximumLength, not UTF-8, or holding a control (Unicode Cc), format (Cf), line separator
    // (Zl) or paragraph separator (Zp) character.
    static std::string problem(const std::string &name);

    // The first problem of the record's name or, for a device, of one of its linked rule names.
    static std::string problem(const Rule &rule);
    static std::string problem(const Dev &device);
};

} // namespace VEXA
