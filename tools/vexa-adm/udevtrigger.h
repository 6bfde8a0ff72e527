// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <common/result.h>

#include "renderedrules.h"

#include <vexa/connecteddevice.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace VexaAdm {

// Brings the rules to devices that are already connected: udev applies rules only when a
// device sends an event, so after a reload every device that the old or the new lines can
// match gets a "change" event, those a line ever controlled an "add" event after it, and udev
// is given time to handle them.
class UdevTrigger
{
public:
    // The udevadm argument lists, in the order they run. before is empty when the old rules
    // file could not be read: any device may then have been matched. Devices that udev marked
    // as controlled (tagged), plus those of the subsystems the lines name (SUBSYSTEM== or
    // ENV{SUBSYSTEM}==), plus those below a device of the subsystem a line's SUBSYSTEMS==
    // names where it names no SUBSYSTEM; every device when a line names neither, or sysfs
    // cannot say which devices have such a parent. Then the tagged devices get an "add"; the
    // last list waits for udev to settle.
    static std::vector<std::vector<std::string>> commands(
        const std::optional<std::vector<RenderedRules::Line>> &before, const std::vector<RenderedRules::Line> &after);

    // How many of the connected devices the "change" runs among the commands select, as
    // udevadm trigger selects them: every device for a run without a match, else those of
    // one of its --subsystem-match patterns, with each of its --tag-match tags, and at or
    // below one of its --parent-match devices.
    static size_t reached(const std::vector<std::vector<std::string>> &commands, const std::vector<VEXA::ConnectedDevice> &devices);
    // The same for the devices connected now, read through libudev (Error when it cannot be).
    static size_t reachedNow(const std::vector<std::vector<std::string>> &commands);

    // Runs them; fails with the message of the first that failed (the ones after it do not run).
    static Tools::Result<> apply(const std::vector<std::vector<std::string>> &commands);

    // Seconds udevadm settle waits; with the reload's 10 s and the trigger runs, the commit
    // stays well inside the helper's 30 s.
    static constexpr int SettleSeconds = 5;

    // More devices of a SUBSYSTEMS== subsystem than this reach most of the system anyway:
    // every device gets the change then, with a short command line.
    static constexpr size_t MaximumParents = 1024;
};

} // namespace VexaAdm
