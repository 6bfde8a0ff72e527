// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "seatdevices.h"

namespace VEXA {

SeatDevices::Role SeatDevices::role(const ConnectedDevice &device)
{
    if (device.levels.empty()) {
        return Role::None;
    }
    const std::string &subsystem = device.levels.front().subsystem;
    if (subsystem == "drm") {
        return Role::Graphics;
    }
    if (subsystem == "input") {
        return Role::Input;
    }
    if (subsystem == "sound") {
        return Role::Sound;
    }
    return Role::None;
}

std::vector<std::string> SeatDevices::subsystems()
{
    return {"drm", "input", "sound"};
}

std::string SeatDevices::roleName(Role role)
{
    switch (role) {
    case Role::Graphics:
        return "graphics";
    case Role::Input:
        return "input";
    case Role::Sound:
        return "sound";
    case Role::None:
        break;
    }
    return {};
}

std::vector<DeviceMatcher::Take> SeatDevices::among(const std::vector<DeviceMatcher::Take> &takes)
{
    std::vector<DeviceMatcher::Take> result;
    for (const DeviceMatcher::Take &take : takes) {
        if (take.device && role(*take.device) != Role::None) {
            result.push_back(take);
        }
    }
    return result;
}

} // namespace VEXA
