// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "storageaccess.h"

#include <algorithm>
#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

namespace VexaAdm {

namespace {

constexpr mode_t OwnerReadWrite = S_IRUSR | S_IWUSR;
constexpr mode_t GroupReadWrite = S_IRGRP | S_IWGRP;
constexpr mode_t OthersReadWrite = S_IROTH | S_IWOTH;

bool has(mode_t mode, mode_t bits)
{
    return (mode & bits) == bits;
}

} // namespace

bool StorageAccess::mayReadWrite(const Node &node, const Account &account)
{
    if (account.uid == node.owner) {
        return has(node.mode, OwnerReadWrite);
    }
    if (std::find(account.groups.begin(), account.groups.end(), node.group) != account.groups.end()) {
        return has(node.mode, GroupReadWrite);
    }
    return has(node.mode, OthersReadWrite);
}

std::optional<StorageAccess::Account> StorageAccess::account(const std::string &user)
{
    const passwd *entry = ::getpwnam(user.c_str());
    if (!entry) {
        return std::nullopt;
    }
    Account result;
    result.uid = entry->pw_uid;
    int count = 32;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // Too small a list gives -1 and the size it needs; the second call then fits.
    while (::getgrouplist(entry->pw_name, entry->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count) + 1);
        count = static_cast<int>(groups.size());
    }
    groups.resize(static_cast<size_t>(count));
    result.groups = groups;
    return result;
}

std::string StorageAccess::describe(const Node &node)
{
    const passwd *owner = ::getpwuid(node.owner);
    const group *group = ::getgrgid(node.group);
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned int>(node.mode & 07777));
    return (owner ? std::string(owner->pw_name) : std::to_string(node.owner)) + ':' + (group ? std::string(group->gr_name) : std::to_string(node.group)) + ' '
        + mode;
}

std::string StorageAccess::mayMount(const std::string &owner, const std::string &group, unsigned int mode)
{
    const bool ownerMay = has(mode, OwnerReadWrite);
    const bool groupMay = has(mode, GroupReadWrite);
    std::vector<std::string> parts;
    if (has(mode, OthersReadWrite)) {
        // The owner and the group's members are judged by their own bits, not the others'.
        std::string text = "everyone";
        if (!ownerMay) {
            text += " but user " + owner;
        }
        if (!groupMay) {
            text += std::string(ownerMay ? " but" : " and") + " the members of group " + group;
        }
        return text;
    }
    if (ownerMay) {
        parts.push_back("user " + owner);
    }
    if (groupMay) {
        parts.push_back("group " + group + (ownerMay ? "" : " but user " + owner));
    }
    if (parts.empty()) {
        return "nobody";
    }
    std::string text = parts.front();
    for (size_t i = 1; i < parts.size(); ++i) {
        text += ", " + parts[i];
    }
    return text;
}

} // namespace VexaAdm
