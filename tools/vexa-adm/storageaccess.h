// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace VexaAdm {

// Who may have the storage daemon mount, unlock or format a controlled block device: the
// users whom its node's owner, group and mode let read and write it. Decided as the kernel
// decides an open without ACLs: the owner's bits for the owner, else the group's bits for a
// member of the group, else the others' bits; nobody falls through to a wider class.
class StorageAccess
{
public:
    struct Node
    {
        uid_t owner = 0;
        gid_t group = 0;
        mode_t mode = 0;
    };

    struct Account
    {
        uid_t uid = 0;
        std::vector<gid_t> groups; // the primary group and every supplementary one
    };

    static bool mayReadWrite(const Node &node, const Account &account);

    // The account database's entry for the user; nothing when there is none.
    static std::optional<Account> account(const std::string &user);

    // "owner:group mode" by name where the account database has one, else by number.
    static std::string describe(const Node &node);

    // Who may, in words, for a node of this owner, group and mode (owner and group by name):
    // "user alice, group plugdev", "everyone but user bob", "nobody".
    static std::string mayMount(const std::string &owner, const std::string &group, unsigned int mode);
};

} // namespace VexaAdm
