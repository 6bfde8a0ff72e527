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
    // device control is off. The seat's devices are those of its subsystems, few and quick
    // to list. A commit that rendered the records told the lines that may take them on the
    // way; otherwise they are read again and made into lines only when one is connected,
    // since for a large database that costs about as much as the render. A database the
    // commit could not read it has named already.
    std::optional<std::vector<SeatWarning::Device>> seat;
    std::optional<bool> on;
    try {
        on = DeviceControlState::read();
    } catch (const std::exception &) {
    }
    if (on && !*on) {
        seat.emplace();
    } else if (on && this->seat) {
        seat = SeatWarning::find(this->seat->matcher, this->seat->connected);
    } else if (on) {
        std::optional<std::vector<VEXA::ConnectedDevice>> connected;
        try {
            connected = VEXA::UdevDevices::list(VEXA::SeatDevices::subsystems());
        } catch (const std::exception &e) {
            err << "vexa-adm: cannot list the connected devices: " << VEXA::UdevSyntax::printable(e.what())
                << "; the devices of the graphical seat were not checked\n";
        }
        if (connected && connected->empty()) {
            seat.emplace();
        } else if (connected) {
            try {
                const VEXA::LoadedItems rules(VEXA::RulesFile::instance());
                const VEXA::LoadedItems devices(VEXA::DevicesFile::instance());
                seat = SeatWarning::find(VEXA::DeviceMatcher::fromRecords(devices.items(), rules.items()), *connected);
            } catch (const std::exception &) {
            }
        }
    }

    if (!json) {
        if (seat) {
            SeatWarning::print(*seat, err);
        }
        return;
    }
    // The devices the change events went to, counted as udevadm trigger selected them.
    nlohmann::json reached(nullptr);
    if (udev == Udev::Current) {
        reached = 0;
    } else if (udev == Udev::Sent) {
        try {
            reached = UdevTrigger::reachedNow(changeEvents);
        } catch (const std::exception &e) {
            err << "vexa-adm: cannot list the connected devices: " << VEXA::UdevSyntax::printable(e.what()) << '\n';
        }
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
