// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace VEXA {

// A device as sysfs and udev's database describe it, for matching rule lines against it.
struct ConnectedDevice
{
    // The device itself or one of its parents, for the KERNELS, SUBSYSTEMS, DRIVERS, ATTRS
    // and TAGS matches, which udev tries on each of them in turn.
    struct Level
    {
        std::string sysname;
        std::string subsystem;
        std::string driver;
        std::set<std::string> tags;
        // A sysfs attribute, read only when a line asks for it; nothing when absent.
        std::function<std::optional<std::string>(const std::string &)> attribute;
    };

    std::string syspath;
    std::string devpath;
    std::string devnode; // e.g. /dev/sda
    dev_t devnum = 0;
    bool block = false;
    std::string name; // readable, from the hardware database where it knows the device
    std::map<std::string, std::string> properties; // as udev last recorded them
    std::set<std::string> currentTags;
    std::vector<std::string> devlinks; // without the leading /dev/
    std::vector<Level> levels; // the device first, then its parents upwards
};

} // namespace VEXA
