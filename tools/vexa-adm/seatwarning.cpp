// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "seatwarning.h"

#include <vexa/seatdevices.h>
#include <vexa/udevform.h>
#include <vexa/udevsyntax.h>

#include <nlohmann/json.hpp>

#include <ostream>

namespace VexaAdm {

std::vector<SeatWarning::Device> SeatWarning::find(const VEXA::DeviceMatcher &matcher, const std::vector<VEXA::ConnectedDevice> &connected)
{
    // Whichever record's line takes a device: the first one decides what its node gets. Only
    // the seat's devices are asked about: a decision runs through every line, and a commit
    // that reached udev lists every connected device.
    std::vector<VEXA::DeviceMatcher::Take> takes;
    for (const VEXA::ConnectedDevice &device : connected) {
        if (VEXA::SeatDevices::role(device) == VEXA::SeatDevices::Role::None) {
            continue;
        }
        VEXA::DeviceMatcher::Take take;
        take.device = &device;
        take.decision = matcher.decide(device);
        take.taken = take.decision.line != nullptr;
        if (take.taken) {
            takes.push_back(std::move(take));
        }
    }
    std::vector<Device> result;
    for (const VEXA::DeviceMatcher::Take &take : VEXA::SeatDevices::among(takes)) {
        const VEXA::DeviceMatcher::Line &line = *take.decision.line;
        result.push_back({take.device->devnode,
            take.device->syspath,
            VEXA::SeatDevices::roleName(VEXA::SeatDevices::role(*take.device)),
            take.device->name,
            line.device,
            line.rule});
    }
    return result;
}

void SeatWarning::print(const std::vector<Device> &devices, std::ostream &err)
{
    if (devices.empty()) {
        return;
    }
    err << "vexa-adm: warning: records take connected devices of the graphical seat; they leave the seat, and the graphical login can fail at "
           "the next boot:\n";
    for (const Device &device : devices) {
        err << line(device) << '\n';
    }
}

std::string SeatWarning::line(const Device &device)
{
    return "  " + VEXA::UdevSyntax::printable(device.node.empty() ? device.syspath : device.node) + " (" + device.role
        + "): " + (device.rule.empty() ? VEXA::UdevForm::describeDevice(device.device) : VEXA::UdevForm::describeLine(device.device, device.rule));
}

nlohmann::json SeatWarning::toJson(const std::vector<Device> &devices)
{
    nlohmann::json list = nlohmann::json::array();
    for (const Device &device : devices) {
        list.push_back({
            {"node", device.node},
            {"syspath", device.syspath},
            {"role", device.role},
            {"name", device.name},
            {"device", device.device},
            {"rule", device.rule.empty() ? nlohmann::json(nullptr) : nlohmann::json(device.rule)},
        });
    }
    return list;
}

} // namespace VexaAdm
