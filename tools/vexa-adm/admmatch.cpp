// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "admmatch.h"

#include "admcommand.h"
#include "admstatus.h"
#include "devicecontrolstate.h"
#include "udevrulesrenderer.h"

#include <vexa/devicematcher.h>
#include <vexa/devicesfile.h>
#include <vexa/loadeditems.h>
#include <vexa/rulesfile.h>
#include <vexa/udevdevices.h>
#include <vexa/udevform.h>
#include <vexa/udevsyntax.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>

namespace VexaAdm {

namespace {

using VEXA::DeviceMatcher;

std::string describe(const DeviceMatcher::Line &line)
{
    return line.rule.empty() ? VEXA::UdevForm::describeDevice(line.device) : VEXA::UdevForm::describeLine(line.device, line.rule);
}

// The tags the late rules give every device a line takes: its seat's tags go.
std::vector<std::string> controlledTags()
{
    return {"systemd", UdevRulesRenderer::ControlledTag};
}

void printText(
    bool on, const VEXA::ConnectedDevice &device, const std::optional<AdmStatus::Access> &node, const DeviceMatcher::Decision &decision, std::ostream &out)
{
    using VEXA::UdevSyntax;
    const std::string subsystem = device.levels.empty() ? std::string() : device.levels.front().subsystem;
    out << "Device: " << UdevSyntax::printable(device.devnode.empty() ? device.syspath : device.devnode) << '\n';
    out << "  sysfs: " << UdevSyntax::printable(device.syspath) << '\n';
    out << "  subsystem: " << UdevSyntax::printable(subsystem.empty() ? "-" : subsystem) << ", name: " << UdevSyntax::printable(device.name) << '\n';
    if (device.devnode.empty()) {
        out << "  node: none\n";
    } else {
        out << "  node has: " << (node ? AdmStatus::accessText(*node) : "no node") << '\n';
    }
    out << "Device control: " << (on ? "on" : "off, so no record takes effect until it is switched on") << '\n';
    if (!decision.line) {
        out << "Taken by: no stored record; udev's other rules decide what it gets.\n";
        return;
    }
    const DeviceMatcher::Line &line = *decision.line;
    out << "Taken by: " << describe(line) << '\n';
    out << "It would get: " << UdevSyntax::printable(line.owner) << ':' << UdevSyntax::printable(line.group) << ' '
        << AdmStatus::modeText(static_cast<unsigned int>(line.mode)) << '\n';
    out << "  properties:";
    for (const auto &[name, value] : line.properties) {
        out << ' ' << name << '=' << UdevSyntax::printable(value);
    }
    out << "\n  tags:";
    for (const std::string &tag : controlledTags()) {
        out << ' ' << tag;
    }
    out << " (it leaves the seat)\n";
    for (const DeviceMatcher::Line *other : decision.alsoMatching) {
        out << "Also matched, without effect: " << describe(*other) << '\n';
    }
}

void printJson(
    bool on, const VEXA::ConnectedDevice &device, const std::optional<AdmStatus::Access> &node, const DeviceMatcher::Decision &decision, std::ostream &out)
{
    using nlohmann::json;
    auto orNull = [](const std::string &text) { return text.empty() ? json(nullptr) : json(text); };
    json document{
        {"device_control", on},
        {"node", orNull(device.devnode)},
        {"syspath", device.syspath},
        {"subsystem", device.levels.empty() ? std::string() : device.levels.front().subsystem},
        {"name", device.name},
        {"actual", node ? json{{"owner", node->owner}, {"group", node->group}, {"mode", node->mode}} : json(nullptr)},
        {"device", nullptr},
        {"rule", nullptr},
        {"expected", nullptr},
        {"properties", nullptr},
        {"tags", nullptr},
    };
    json also = json::array();
    if (decision.line) {
        const DeviceMatcher::Line &line = *decision.line;
        document["device"] = line.device;
        document["rule"] = orNull(line.rule);
        document["expected"] = {{"owner", line.owner}, {"group", line.group}, {"mode", AdmStatus::modeText(static_cast<unsigned int>(line.mode))}};
        json properties = json::object();
        for (const auto &[name, value] : line.properties) {
            properties[name] = value;
        }
        document["properties"] = properties;
        document["tags"] = controlledTags();
        for (const DeviceMatcher::Line *other : decision.alsoMatching) {
            also.push_back({{"device", other->device}, {"rule", orNull(other->rule)}});
        }
    }
    document["also_matching"] = also;
    out << document.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
}

} // namespace

int AdmMatch::run(const std::string &path, bool json, std::ostream &out, std::ostream &err)
{
    bool on = false;
    DeviceMatcher matcher;
    try {
        on = DeviceControlState::read();
        const VEXA::LoadedItems rules(VEXA::RulesFile::instance());
        const VEXA::LoadedItems devices(VEXA::DevicesFile::instance());
        matcher = DeviceMatcher::fromRecords(devices.items(), rules.items());
    } catch (const std::exception &e) {
        err << "vexa-adm: " << e.what() << '\n';
        return AdmCommand::ReadFailed;
    }
    std::optional<VEXA::ConnectedDevice> device;
    try {
        device = VEXA::UdevDevices::find(path);
    } catch (const std::exception &e) {
        err << "vexa-adm: " << VEXA::UdevSyntax::printable(e.what()) << '\n';
        return AdmCommand::ReadFailed;
    }
    const DeviceMatcher::Decision decision = matcher.decide(*device);
    const std::optional<AdmStatus::Access> node = AdmStatus::nodeAccess(*device);
    if (json) {
        printJson(on, *device, node, decision, out);
    } else {
        printText(on, *device, node, decision, out);
    }
    return decision.line ? AdmCommand::Success : AdmCommand::NoRecord;
}

} // namespace VexaAdm
