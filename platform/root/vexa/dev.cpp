// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "dev.h"

namespace VEXA {

const std::string &Dev::user() const
{
    return m_user;
}

const std::string &Dev::group() const
{
    return m_group;
}

int Dev::mode() const
{
    return m_mode;
}

unsigned char Dev::lev() const
{
    return m_lev;
}

unsigned long Dev::cat() const
{
    return m_cat;
}

unsigned int Dev::succAudit() const
{
    return m_succAudit;
}

unsigned int Dev::failAudit() const
{
    return m_failAudit;
}

const std::list<std::string> &Dev::rules() const
{
    return m_rules;
}

std::list<std::string> &Dev::rules()
{
    return m_rules;
}

void Dev::setUser(const std::string &user)
{
    m_user = user;
}

void Dev::setGroup(const std::string &group)
{
    m_group = group;
}

void Dev::setMode(int mode)
{
    m_mode = mode;
}

void Dev::setLev(unsigned char level)
{
    m_lev = level;
}

void Dev::setCat(unsigned long categories)
{
    m_cat = categories;
}

void Dev::setSuccAudit(unsigned int mask)
{
    m_succAudit = mask;
}

void Dev::setFailAudit(unsigned int mask)
{
    m_failAudit = mask;
}

} // namespace VEXA
