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
    enum class Detail {
        Full, // everything a line can match: parents, attributes, properties, the readable name
        // Only the node, the path and the device's own level without its attributes: enough to
        // tell which devices a trigger selects, without the hardware database and the parents.
        // Not for matching.
        Brief,
    };

    // Those that have a device node; only those of the subsystems given (globs), when any are,
    // with every tag given, and at or below the parent (a sysfs path) when one is given: as
    // udevadm trigger selects them. Throws Error when libudev cannot be used at all.
    static std::vector<ConnectedDevice> list(const std::vector<std::string> &subsystems = {},
        Detail detail = Detail::Full,
        const std::vector<std::string> &tags = {},
        const std::string &parent = {});

    // One device, by its node (/dev/...) or its sysfs path (/sys/...), with or without a node
    // of its own. Throws Error, saying why, when there is none there.
    static ConnectedDevice find(const std::string &path);
};

} // namespace VEXA
