// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "item.h"

namespace VEXA {

bool Item::isEnabled() const
{
    return m_enabled;
}

const std::string &Item::name() const
{
    return m_name;
}

const std::string &Item::description() const
{
    return m_description;
}

const std::list<std::string> &Item::expressions() const
{
    return m_expressions;
}

std::list<std::string> &Item::expressions()
{
    return m_expressions;
}

void Item::setName(const std::string &name)
{
    m_name = name;
}

void Item::setDescription(const std::string &description)
{
    m_description = description;
}

void Item::setEnabled(bool enabled)
{
    m_enabled = enabled;
}

} // namespace VEXA
