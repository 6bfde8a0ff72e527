// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <vexa/dev.h>
#include <vexa/rule.h>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace VexaAdm {

// Device and rule records as the command line and the policy document show them: every
// field, in a fixed order, the mode in octal and the masks as lists of bit numbers, so that
// the same record always gives the same text and a change of one bit reads as one.
class RecordJson
{
public:
    using Json = nlohmann::ordered_json;

    // A value that is not a record; what() names the record (context) and the field.
    class Error : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    static Json fromDevice(const VEXA::Dev &device);
    static Json fromRule(const VEXA::Rule &rule);
    // Every field must be present with its type and range; a key that is no field is refused.
    static VEXA::Dev toDevice(const Json &object, const std::string &context);
    static VEXA::Rule toRule(const Json &object, const std::string &context);

    // Whether two records hold the same fields (the order of expressions and linked rules counts).
    static bool same(const VEXA::Dev &a, const VEXA::Dev &b);
    static bool same(const VEXA::Rule &a, const VEXA::Rule &b);

    // Four octal digits ("0640").
    static std::string modeText(int mode);
    // One to four octal digits; false for anything else.
    static bool parseMode(const std::string &text, int *mode);
    // "0,3,40", or "none" for an empty mask.
    static std::string bitsText(unsigned long long mask);
    // Bit numbers below bitCount separated by commas, or "none" or an empty text for no bit.
    static bool parseBits(const std::string &text, unsigned int bitCount, unsigned long long *mask);

    // Indented by two, with a final newline: the form a diff reads well.
    static std::string pretty(const Json &value);

    static constexpr unsigned int CategoryBits = 64;
    static constexpr unsigned int AuditBits = 32;
};

} // namespace VexaAdm
