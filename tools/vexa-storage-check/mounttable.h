// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <optional>
#include <string>
#include <vector>

namespace VexaStorageCheck {

// The mounts of /proc/self/mountinfo, to learn on which file system a loop device's backing
// file lies without opening or even reaching the file (the check runs unprivileged).
class MountTable
{
public:
    struct Mount
    {
        unsigned int major = 0; // of the file system's device; 0 for tmpfs, btrfs subvolumes...
        unsigned int minor = 0;
        std::string mountPoint; // unescaped
        std::string source; // unescaped, e.g. /dev/sdb1
    };

    // Nothing when a line is not in the kernel's form.
    static std::optional<MountTable> parse(const std::string &text);

    // The mount that holds the path: the one with the longest mount point that is the path or
    // one of its folders; of two on the same point the later, which covers the earlier.
    const Mount *containing(const std::string &path) const;

private:
    std::vector<Mount> m_mounts;
};

} // namespace VexaStorageCheck
