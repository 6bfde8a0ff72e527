// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "item.h"

namespace VEXA {

// A named, reusable set of match expressions that devices link to.
class Rule : public Item
{
public:
    Rule() = default;
    Rule(const Rule &) = default;
    Rule &operator=(const Rule &) = default;
    ~Rule() override = default;
};

} // namespace VEXA
