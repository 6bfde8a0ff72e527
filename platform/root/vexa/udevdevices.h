// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "connecteddevice.h"

#include <string>
#include <vector>

namespace VEXA {

// Connected devices, read through libudev from sysfs and udev's database (both readable by
// any user).
class UdevDevices
{
public:
    // Those that have a device node; only those of the subsystems given, when any are. Throws
    // Error when libudev cannot be used at all.
    static std::vector<ConnectedDevice> list(const std::vector<std::string> &subsystems = {});

    // One device, by its node (/dev/...) or its sysfs path (/sys/...), with or without a node
    // of its own. Throws Error, saying why, when there is none there.
    static ConnectedDevice find(const std::string &path);
};

} // namespace VEXA
