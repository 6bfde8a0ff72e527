// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "connecteddevice.h"

#include <string>
#include <vector>

namespace VexaAdm {

// The connected devices that have a device node, read through libudev from sysfs and udev's
// database (both readable by any user).
class UdevDevices
{
public:
    // False with *error set when libudev cannot be used at all.
    static bool list(std::vector<ConnectedDevice> *devices, std::string *error);
};

} // namespace VexaAdm
