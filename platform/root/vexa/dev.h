// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "item.h"

namespace VEXA {

// A device record: owner, permission bits, MAC label, audit masks and linked rules.
class Dev : public Item
{
public:
    Dev() = default;
    Dev(const Dev &) = default;
    Dev &operator=(const Dev &) = default;
    ~Dev() override = default;

    const std::string &user() const;
    const std::string &group() const;
    int mode() const;
    unsigned char lev() const;
    unsigned long cat() const;
    unsigned int succAudit() const;
    unsigned int failAudit() const;
    const std::list<std::string> &rules() const;
    std::list<std::string> &rules();

    void setUser(const std::string &user);
    void setGroup(const std::string &group);
    void setMode(int mode);
    void setLev(unsigned char level);
    void setCat(unsigned long categories);
    void setSuccAudit(unsigned int mask);
    void setFailAudit(unsigned int mask);

private:
    std::string m_user;
    std::string m_group;
    std::list<std::string> m_rules;
    unsigned long m_cat = 0;
    int m_mode = 0;
    unsigned int m_succAudit = 0;
    unsigned int m_failAudit = 0;
    unsigned char m_lev = 0;
};

} // namespace VEXA
