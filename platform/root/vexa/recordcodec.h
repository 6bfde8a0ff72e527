// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "dev.h"
#include "recordfields.h"
#include "rule.h"

#include <string>

namespace VEXA {
namespace Internal {

// The JSON form of one record. Decoding is strict: a missing field or one of the wrong type
// is an error naming the record, never a silent default, so that a damaged file is noticed
// before anything is written back over it.
class RecordCodec
{
public:
    // Appends the record as one compact JSON object. Its text must be UTF-8 (problem()).
    static void write(const Rule &rule, std::string &out);
    static void write(const Dev &device, std::string &out);
    // Appends text as a JSON string.
    static void writeString(const std::string &text, std::string &out);

    // Takes the values out of fields. context names the file and the record for error messages.
    static void decode(RecordFields &fields, Rule &rule, const std::string &context);
    static void decode(RecordFields &fields, Dev &device, const std::string &context);

    // Why a record cannot be stored (empty when it can): an empty name or text that is not UTF-8.
    static std::string problem(const Rule &rule);
    static std::string problem(const Dev &device);

    // A name as it appears in messages: quoted, with control characters and invalid bytes escaped.
    static std::string quoted(const std::string &text);
};

} // namespace Internal
} // namespace VEXA
