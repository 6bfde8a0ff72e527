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

#include <algorithm>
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
    // Their lines are made only when a device of the seat is connected: for every record of
    // a large database that costs about as much as the render.
    std::optional<VEXA::LoadedItems<VEXA::RulesFile>> rules;
    std::optional<VEXA::LoadedItems<VEXA::DevicesFile>> devices;
    std::optional<std::vector<SeatWarning::Device>> seat;
    try {
        if (DeviceControlState::read()) {
            rules.emplace(VEXA::RulesFile::instance());
            devices.emplace(VEXA::DevicesFile::instance());
        } else {
            seat.emplace();
        }
    } catch (const std::exception &) {
        devices.reset();
        rules.reset();
    }
    const bool records = devices.has_value();

    // Counting needs every connected device; the seat's alone are those of its subsystems,
    // quicker to list on every commit.
    std::vector<VEXA::ConnectedDevice> connected;
    bool listed = false;
    if (records || udev == Udev::Sent) {
        try {
            connected = VEXA::UdevDevices::list(udev == Udev::Sent ? std::vector<std::string>() : VEXA::SeatDevices::subsystems());
            listed = true;
        } catch (const std::exception &e) {
            err << "vexa-adm: cannot list the connected devices: " << VEXA::UdevSyntax::printable(e.what())
                << (records ? "; the devices of the graphical seat were not checked\n" : "\n");
        }
    }
    if (records && listed) {
        const bool seatConnected = std::any_of(connected.begin(), connected.end(), [](const VEXA::ConnectedDevice &device) {
            return VEXA::SeatDevices::role(device) != VEXA::SeatDevices::Role::None;
        });
        try {
            seat = seatConnected ? SeatWarning::find(VEXA::DeviceMatcher::fromRecords(devices->items(), rules->items()), connected)
                                 : std::vector<SeatWarning::Device>();
        } catch (const std::exception &) {
            seat.reset();
        }
    }
    devices.reset();
    rules.reset();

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
