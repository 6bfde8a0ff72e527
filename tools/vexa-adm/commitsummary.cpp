// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "commitsummary.h"

#include "devicecontrolstate.h"
#include "seatwarning.h"
#include "udevtrigger.h"

#include <vexa/devicematcher.h>
#include <vexa/devicesfile.h>
#include <vexa/loadeditems.h>
#include <vexa/rulesfile.h>
#include <vexa/seatdevices.h>
#include <vexa/udevdevices.h>
#include <vexa/udevsyntax.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>

namespace VexaAdm {

namespace {

const char *udevWord(CommitSummary::Udev udev)
{
    switch (udev) {
    case CommitSummary::Udev::NotRunning:
        return "not_running";
    case CommitSummary::Udev::Current:
        return "current";
    case CommitSummary::Udev::Sent:
        return "sent";
    case CommitSummary::Udev::Failed:
        return "failed";
    case CommitSummary::Udev::NotAsked:
        break;
    }
    return nullptr;
}

} // namespace

void CommitSummary::finish(bool json, const std::string &notices, std::ostream &out, std::ostream &err) const
{
    // The stored records, as the rules in force have them: nothing takes a device while
    // device control is off. A database the commit could not read it has named already.
    std::optional<VEXA::DeviceMatcher> matcher;
    std::optional<std::vector<SeatWarning::Device>> seat;
    try {
        if (DeviceControlState::read()) {
            const VEXA::LoadedItems rules(VEXA::RulesFile::instance());
            const VEXA::LoadedItems devices(VEXA::DevicesFile::instance());
            matcher = VEXA::DeviceMatcher::fromRecords(devices.items(), rules.items());
        } else {
            seat.emplace();
        }
    } catch (const std::exception &) {
    }

    // Counting needs every connected device; the seat's alone are those of its subsystems,
    // quicker to list on every commit.
    std::vector<VEXA::ConnectedDevice> connected;
    bool listed = false;
    if (matcher || udev == Udev::Sent) {
        try {
            connected = VEXA::UdevDevices::list(udev == Udev::Sent ? std::vector<std::string>() : VEXA::SeatDevices::subsystems());
            listed = true;
        } catch (const std::exception &e) {
            err << "vexa-adm: cannot list the connected devices: " << VEXA::UdevSyntax::printable(e.what())
                << (matcher ? "; the devices of the graphical seat were not checked\n" : "\n");
        }
    }
    if (matcher && listed) {
        seat = SeatWarning::find(*matcher, connected);
    }

    if (!json) {
        if (seat) {
            SeatWarning::print(*seat, err);
        }
        return;
    }
    nlohmann::json reached(nullptr);
    if (udev == Udev::Current) {
        reached = 0;
    } else if (udev == Udev::Sent && listed) {
        reached = UdevTrigger::reached(changeEvents, connected);
    }
    const char *word = udevWord(udev);
    const nlohmann::json document{
        {"notices", notices},
        {"udev", word ? nlohmann::json(word) : nlohmann::json(nullptr)},
        {"reached", reached},
        {"seat_devices", seat ? SeatWarning::toJson(*seat) : nlohmann::json(nullptr)},
    };
    out << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

} // namespace VexaAdm
