// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <vexa/connecteddevice.h>
#include <vexa/devicematcher.h>

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace VexaAdm {

// What a commit tells at its end besides its exit code: which connected devices of the
// graphical seat the stored records take, and how many connected devices the change events
// reached (or that udev already had the rules, or that udevd is not running). The commit
// records how it reached udev; finish() says the rest, as text or as one JSON document.
class CommitSummary
{
public:
    enum class Udev {
        NotAsked, // the commit stopped before udev (its error says why)
        NotRunning, // the rules apply when udevd starts
        Current, // udev already had these rules: no device was sent anything
        Sent, // reloaded, and the connected devices of changeEvents were sent their change
        Failed, // the reload or the change events failed (said on standard error)
    };

    Udev udev = Udev::NotAsked;
    // The udevadm runs that were made after the reload, when udev is Sent.
    std::vector<std::vector<std::string>> changeEvents;

    // The seat's connected devices and the lines that may take them, when the commit told
    // them while it rendered the records (SeatLines); finish() lists and matches them itself
    // when not.
    struct Seat
    {
        std::vector<VEXA::ConnectedDevice> connected;
        VEXA::DeviceMatcher matcher;
    };
    std::optional<Seat> seat;

    // Under the commit's lock, after the commit. As text, only the seat's warning, on err;
    // with json, on out: {"notices": what the commit wrote on its standard output, "udev":
    // "not_running" | "current" | "sent" | "failed" | null, "reached": the number of connected
    // devices sent a change event (0 when udev had the rules already) or null, "seat_devices":
    // SeatWarning::toJson(), or null when they could not be told}.
    void finish(bool json, const std::string &notices, std::ostream &out, std::ostream &err) const;
};

} // namespace VexaAdm
