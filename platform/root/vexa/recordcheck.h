// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "dev.h"
#include "recordnames.h"
#include "rule.h"

#include <string>

namespace VEXA {

// Whether a record, taken alone, can be written into the udev rules. add() and update()
// refuse a record that cannot: the next commit would leave it out, and the restriction it
// stands for would silently go. Records already stored are still read, so that a database
// written before a check was added stays usable, and the administration tool names what it skips.
class RecordCheck
{
public:
    // Why not, starting with the record ("device \"name\": ..."); empty when it can. Checks
    // the names as RecordNames does, the record's own fields, its linked rule names and its
    // expressions (at least one). A device's own expressions must narrow its line by
    // themselves (MatchExpression::narrows()), so that each of its lines does, whatever rule
    // it links; a rule may hold "!=" matches only.
    static std::string problem(const Dev &device);
    static std::string problem(const Rule &rule);

    static constexpr size_t MaximumRuleNameLength = RecordNames::MaximumLength;
};

} // namespace VEXA
