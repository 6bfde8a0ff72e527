// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "dev.h"
#include "rule.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace VEXA {

// Both databases held for one change of many records, which is read, compared and written
// as a whole: the writers' locks of the rules file and then of the devices file (the only
// order in which anything takes both) are held until the object is destroyed, so that the
// add(), update() and remove() of other writers wait and no change of theirs is lost in
// between.
class DatabaseTransaction
{
public:
    // Takes both locks and reads both files; throws Error.
    DatabaseTransaction();
    ~DatabaseTransaction();
    DatabaseTransaction(const DatabaseTransaction &) = delete;
    DatabaseTransaction &operator=(const DatabaseTransaction &) = delete;

    // The stored records, by name.
    const std::map<std::string, Dev> &devices() const;
    const std::map<std::string, Rule> &rules() const;

    // Makes both databases hold exactly these records. Each record is checked as add()
    // checks it, and names must be unique, before anything is written: a Refusal names the
    // first record refused, and nothing is written then. A file whose records stay the
    // same is not rewritten. When the devices file cannot be written after the rules file
    // was, the rules file gets its records back before the Error is thrown.
    void replace(const std::vector<Dev> &devices, const std::vector<Rule> &rules);

    // The checks of replace() alone, without a lock and without writing: throws the Refusal
    // that replace() would.
    static void check(const std::vector<Dev> &devices, const std::vector<Rule> &rules);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace VEXA
