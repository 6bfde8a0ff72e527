// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "connecteddevice.h"
#include "devicematcher.h"

#include <string>
#include <vector>

namespace VEXA {

// The devices that the graphical seat cannot do without. A record that takes one of them makes
// it leave the seat (its owner, group and mode replace the logged-in user's access), so the
// display manager and the desktop can no longer open it: the graphical login fails at the next
// boot or change event. Editors, Apply and vexa-adm commit warn about them.
class SeatDevices
{
public:
    enum class Role {
        None,
        Graphics, // a DRM card or render node
        Input, // keyboards, mice, touchpads, their event nodes
        Sound, // the sound cards and their nodes
    };

    // By the device's own subsystem, as 71-seat.rules picks the seat's devices.
    static Role role(const ConnectedDevice &device);
    // Those subsystems, for listing only the seat's devices.
    static std::vector<std::string> subsystems();

    // "graphics", "input" or "sound"; empty for Role::None. For messages and --json.
    static std::string roleName(Role role);

    // The seat's devices among those a record's lines match, in the order given.
    static std::vector<DeviceMatcher::Take> among(const std::vector<DeviceMatcher::Take> &takes);
};

} // namespace VEXA
