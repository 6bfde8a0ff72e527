// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <list>
#include <string>
#include <string_view>

namespace VEXA {
namespace Internal {

// One stored record as the reader met it: for each field a record may have, the kind of
// value it held, so that the decoder can refuse it with the same reasons whatever the order
// of the fields in the file. Other fields are not kept.
struct RecordFields
{
    enum Field { Name, Enabled, Description, Expressions, User, Group, Mode, Level, Categories, SuccessAudit, FailureAudit, Rules, Count };
    // Unsigned: a JSON integer of at least 0; Negative: one below 0; Texts: an array of
    // strings only; Other: anything else (a fraction, an object, a mixed array, null).
    enum Kind { Missing, Text, Flag, Unsigned, Negative, Texts, Other };

    struct Value
    {
        Kind kind = Missing;
        std::string text;
        std::list<std::string> texts;
        unsigned long long number = 0; // Unsigned
        long long negative = 0; // Negative
        bool flag = false;
    };

    Value values[Count];

    static const char *keyOf(Field field)
    {
        return keys()[field].data();
    }

    // The field a key names; Count for keys that are not a record field.
    static Field fieldOf(const std::string &key)
    {
        // Compared by length first: the reader asks this for every key of every record.
        const std::string_view name(key);
        for (int i = 0; i < Count; ++i) {
            if (name == keys()[i]) {
                return static_cast<Field>(i);
            }
        }
        return Count;
    }

private:
    static const std::string_view *keys()
    {
        static constexpr std::string_view names[Count]
            = {"name", "enabled", "description", "expressions", "user", "group", "mode", "level", "categories", "success_audit", "failure_audit", "rules"};
        return names;
    }
};

} // namespace Internal
} // namespace VEXA
