// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <vexa/connecteddevice.h>
#include <vexa/devicematcher.h>

#include <nlohmann/json_fwd.hpp>

#include <iosfwd>
#include <string>
#include <vector>

namespace VexaAdm {

// The connected devices of the graphical seat (graphics, input, sound) that a line of the
// records takes: their owner, group and mode replace the logged-in user's access, so the
// display manager and the desktop can no longer open them at the next boot or change event.
class SeatWarning
{
public:
    struct Device
    {
        std::string node;
        std::string syspath;
        std::string role; // SeatDevices::roleName()
        std::string name; // readable, from the hardware database
        std::string device; // the record whose line takes it
        std::string rule; // empty when that line links no rule
    };

    // In the order of the connected devices given.
    static std::vector<Device> find(const VEXA::DeviceMatcher &matcher, const std::vector<VEXA::ConnectedDevice> &connected);

    // The warning, one device a line, on err; nothing when there are none.
    static void print(const std::vector<Device> &devices, std::ostream &err);
    // One device's line of it: "  <node> (<role>): device "<name>"[, rule "<name>"]".
    static std::string line(const Device &device);

    // [{"node", "syspath", "role", "name", "device", "rule" (null when none)}], for --json.
    static nlohmann::json toJson(const std::vector<Device> &devices);
};

} // namespace VexaAdm
