// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "connecteddevice.h"

#include <optional>
#include <string>
#include <vector>

namespace VEXA {

// Connected devices, read through libudev from sysfs and udev's database (both readable by
// any user).
class UdevDevices
{
public:
    // Those that have a device node. False with *error set when libudev cannot be used at all.
    static bool list(std::vector<ConnectedDevice> *devices, std::string *error);

    // One device, by its node (/dev/...) or its sysfs path (/sys/...), with or without a node
    // of its own; nothing, with *error set, when there is none there.
    static std::optional<ConnectedDevice> find(const std::string &path, std::string *error);
};

} // namespace VEXA
