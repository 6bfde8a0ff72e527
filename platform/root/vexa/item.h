// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "itemconst.h"

namespace VEXA {

// A record with the fields every kind shares.
class Item : public virtual ItemConst
{
public:
    Item() = default;
    Item(const Item &) = default;
    Item &operator=(const Item &) = default;
    ~Item() override = default;

    bool isEnabled() const override;
    const std::string &name() const override;
    const std::string &description() const override;
    const std::list<std::string> &expressions() const override;
    std::list<std::string> &expressions();

    void setName(const std::string &name);
    void setDescription(const std::string &description);
    void setEnabled(bool enabled);

private:
    std::string m_name;
    std::string m_description;
    std::list<std::string> m_expressions;
    bool m_enabled = false;
};

} // namespace VEXA
