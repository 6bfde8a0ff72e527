// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "connecteddevice.h"
#include "renderedrules.h"

#include <string>
#include <vector>

namespace VexaAdm {

// Decides, as udevd would, whether a rule line matches a connected device. Properties and
// tags are taken as udev recorded them at the device's last event.
class DeviceMatcher
{
public:
    static bool matches(const RenderedRules::Line &line, const ConnectedDevice &device);

    // The first line that matches: udev gives the device the owner, group and mode of that
    // one (OWNER:= and the like refuse later assignments). Null when none does.
    static const RenderedRules::Line *firstMatch(const std::vector<RenderedRules::Line> &lines, const ConnectedDevice &device);

    // One value against a udev pattern: "a|b" alternatives, each a glob or a plain string.
    static bool matchesPattern(const std::string &pattern, const std::string &value);
};

} // namespace VexaAdm
