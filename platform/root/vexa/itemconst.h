// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <list>
#include <string>

namespace VEXA {

// Read interface of a stored record. Texts are UTF-8.
class ItemConst
{
public:
    virtual ~ItemConst() = default;
    virtual bool isEnabled() const = 0;
    virtual const std::string &name() const = 0;
    virtual const std::string &description() const = 0;
    virtual const std::list<std::string> &expressions() const = 0;
};

} // namespace VEXA
