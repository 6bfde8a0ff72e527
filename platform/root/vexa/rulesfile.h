// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "rule.h"

#include <functional>
#include <map>
#include <string>

namespace VEXA {

// The rule database; the same contract as DevicesFile.
class RulesFile
{
public:
    static RulesFile &instance();

    virtual void load();
    // Hands every stored record to visit in name order without keeping them, for a reader
    // that needs each once; false, with nothing to use of what it visited, for a file that
    // load() must read instead. Throws what load() throws.
    bool visit(const std::function<void(const Rule &)> &visit) const;
    virtual void add(const Item &item);
    virtual void update(const std::string &name, const Item &item);
    virtual void remove(const std::string &name);

    std::map<std::string, Rule *> items;

    RulesFile(const RulesFile &) = delete;
    RulesFile &operator=(const RulesFile &) = delete;

protected:
    RulesFile() = default;
    virtual ~RulesFile();
};

} // namespace VEXA
