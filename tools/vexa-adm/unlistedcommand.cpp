// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "unlistedcommand.h"

#include "admcommand.h"
#include "admpaths.h"
#include "renderedrules.h"
#include "undocommand.h"
#include "unlisteddevices.h"
#include "unlistedpolicy.h"

#include <vexa/databasetransaction.h>
#include <vexa/error.h>
#include <vexa/udevsyntax.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>

namespace VexaAdm {

namespace {

std::string octal(unsigned int mode)
{
    char text[8];
    std::snprintf(text, sizeof(text), "%04o", mode & 07777);
    return text;
}

std::string orDash(const std::string &text)
{
    return text.empty() ? "-" : VEXA::UdevSyntax::printable(text);
}

// What the device gets now, in words: udev applies the setting at a device's next event.
std::string gets(const UnlistedDevices::Device &device, std::optional<UnlistedPolicy::Value> policy)
{
    const bool keeps = policy && (*policy == UnlistedPolicy::Usb || (*policy == UnlistedPolicy::Storage && device.kind == "storage"));
    const char *usual = keeps ? "connected as usual until its next event" : "connected as usual";
    if (device.kind == "storage") {
        return device.keptOut ? "kept out" : usual;
    }
    std::string text;
    for (const UnlistedDevices::Interface &interface : device.interfaces) {
        if (interface.authorized == "0") {
            text += (text.empty() ? "" : ",") + interface.sysname;
        }
    }
    return text.empty() ? usual : "interfaces " + VEXA::UdevSyntax::printable(text) + " de-authorised";
}

// The unlisted devices connected now, by the rules in force; fails with what could not be read.
Tools::Result<std::vector<UnlistedDevices::Device>> connectedNow()
{
    using Devices = Tools::Result<std::vector<UnlistedDevices::Device>>;
    const std::string &path = AdmPaths::current().rulesFile;
    const Tools::Result<std::vector<RenderedRules::Line>> rules = RenderedRules::readFile(path);
    if (!rules) {
        return Devices::failure(path + ": " + rules.message());
    }
    Tools::Result<std::vector<VEXA::DeviceMatcher::Line>> lines = RenderedRules::matcherLines(*rules);
    if (!lines) {
        return Devices::failure(path + ": " + lines.message());
    }
    const Tools::Result<std::vector<UnlistedDevices::Candidate>> candidates = UnlistedDevices::candidates();
    if (!candidates) {
        return Devices::failure(candidates.message());
    }
    return UnlistedDevices::unlisted(VEXA::DeviceMatcher(std::move(*lines)), *candidates);
}

nlohmann::json deviceJson(const UnlistedDevices::Device &device, const std::vector<std::string> &taken)
{
    using nlohmann::json;
    json interfaces = json::array();
    for (const UnlistedDevices::Interface &interface : device.interfaces) {
        interfaces.push_back({{"interface", interface.sysname}, {"class", interface.interfaceClass}, {"authorized", interface.authorized}});
    }
    json record = nullptr;
    if (device.problem.empty()) {
        const VEXA::Dev dev = UnlistedDevices::record(device, taken);
        record = {{"name", dev.name()},
            {"expressions", std::vector<std::string>(dev.expressions().begin(), dev.expressions().end())},
            {"user", dev.user()},
            {"group", dev.group()},
            {"mode", octal(static_cast<unsigned int>(dev.mode()))}};
    }
    return {{"kind", device.kind},
        {"syspath", device.syspath},
        {"node", device.node},
        {"vendor", device.vendor},
        {"model", device.model},
        {"serial", device.serial},
        {"vendor_id", device.vendorId},
        {"model_id", device.modelId},
        {"kept_out", device.keptOut},
        {"interfaces", interfaces},
        {"record", record},
        {"problem", device.problem.empty() ? json(nullptr) : json(device.problem)}};
}

} // namespace

void UnlistedCommand::printDevices(const std::vector<UnlistedDevices::Device> &devices, std::optional<UnlistedPolicy::Value> policy, std::ostream &out)
{
    if (devices.empty()) {
        out << "No storage or USB device connected now lacks a record.\n";
        return;
    }
    std::vector<std::vector<std::string>> rows{{"KIND", "NODE", "VENDOR", "MODEL", "SERIAL", "NOW"}};
    for (const UnlistedDevices::Device &device : devices) {
        rows.push_back({device.kind, orDash(device.node), orDash(device.vendor), orDash(device.model), orDash(device.serial), gets(device, policy)});
    }
    std::vector<size_t> widths(rows.front().size(), 0);
    for (const auto &row : rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    for (const auto &row : rows) {
        std::string text;
        for (size_t i = 0; i < row.size(); ++i) {
            text += row[i];
            if (i + 1 < row.size()) {
                text += std::string(widths[i] - row[i].size() + 2, ' ');
            }
        }
        out << text << '\n';
    }
}

std::string UnlistedCommand::describe(UnlistedPolicy::Value policy)
{
    switch (policy) {
    case UnlistedPolicy::Storage:
        return "storage (removable storage kept out)";
    case UnlistedPolicy::Usb:
        return "usb (removable storage and USB interfaces but hubs, HID and audio kept out)";
    case UnlistedPolicy::Allow:
        break;
    }
    return "allow (connected as usual)";
}

nlohmann::json UnlistedCommand::toJson(const std::vector<UnlistedDevices::Device> &devices)
{
    nlohmann::json array = nlohmann::json::array();
    std::vector<std::string> taken;
    for (const UnlistedDevices::Device &device : devices) {
        array.push_back(deviceJson(device, taken));
        if (!array.back()["record"].is_null()) {
            taken.push_back(array.back()["record"]["name"]);
        }
    }
    return array;
}

namespace {

// Adds a record for each device (those of only, when given) to the database, as one change.
int keepConnected(const std::vector<std::string> &only, std::ostream &out, std::ostream &err)
{
    const Tools::Result<std::vector<UnlistedDevices::Device>> connected = connectedNow();
    if (!connected) {
        err << "vexa-adm: " << connected.message() << '\n';
        return AdmCommand::ReadFailed;
    }
    const std::vector<UnlistedDevices::Device> &devices = *connected;
    for (const std::string &syspath : only) {
        if (std::none_of(devices.begin(), devices.end(), [&](const auto &d) { return d.syspath == syspath || d.syspath == "/sys" + syspath; })) {
            err << "vexa-adm: no unlisted device connected now has the path " << VEXA::UdevSyntax::printable(syspath) << "; nothing was changed\n";
            return AdmCommand::Refused;
        }
    }
    try {
        VEXA::DatabaseTransaction transaction;
        std::vector<VEXA::Dev> records;
        std::vector<std::string> taken;
        for (const auto &[name, device] : transaction.devices()) {
            records.push_back(device);
            taken.push_back(name);
        }
        std::vector<std::string> added;
        for (const UnlistedDevices::Device &device : devices) {
            if (!only.empty() && std::find_if(only.begin(), only.end(), [&](const std::string &p) {
                    return p == device.syspath || "/sys" + p == device.syspath;
                }) == only.end()) {
                continue;
            }
            if (!device.problem.empty()) {
                err << "vexa-adm: " << device.node << ": no record: " << device.problem << '\n';
                continue;
            }
            records.push_back(UnlistedDevices::record(device, taken));
            taken.push_back(records.back().name());
            added.push_back(records.back().name());
        }
        if (added.empty()) {
            out << "No record to add.\n";
            return AdmCommand::Success;
        }
        std::vector<VEXA::Rule> rules;
        for (const auto &entry : transaction.rules()) {
            rules.push_back(entry.second);
        }
        transaction.replace(records, rules);
        for (const std::string &name : added) {
            out << "device \"" << VEXA::UdevSyntax::printable(name) << "\" added\n";
        }
    } catch (const VEXA::Refusal &e) {
        err << "vexa-adm: " << e.what() << "; nothing was changed\n";
        return AdmCommand::Refused;
    } catch (const std::exception &e) {
        err << "vexa-adm: " << e.what() << '\n';
        return AdmCommand::WriteFailed;
    }
    return AdmCommand::Success;
}

} // namespace

std::string UnlistedCommand::usage()
{
    return "usage: vexa-adm unlisted\n"
           "       vexa-adm unlisted allow|storage|usb [--keep-connected [--only SYSPATH]...]\n"
           "       vexa-adm unlisted storage|usb --confirm-within SECONDS [--keep-connected ...]\n"
           "       vexa-adm unlisted confirm|revert\n"
           "       vexa-adm unlisted --keep-connected [--only SYSPATH]...\n"
           "       vexa-adm unlisted --list-connected [--json]\n"
           "  allow     devices that no record lists connect as usual\n"
           "  storage   removable storage (USB, MMC/SD, FireWire, Thunderbolt, or removable)\n"
           "            that no record lists is kept out: node root:root 0600, no seat ACL,\n"
           "            hidden from the desktop, refused by the storage daemon\n"
           "  usb       storage as above, and every USB interface of a device no record lists\n"
           "            de-authorised, but hubs, HID (keyboards, mice) and audio\n"
           "  --list-connected  the storage and USB devices connected now that no record lists\n"
           "  --keep-connected  a record for each of them (or of those --only names), owner root,\n"
           "            with the group and mode its node has now; then the commit\n"
           "  --confirm-within SECONDS  the previous setting comes back unless \"vexa-adm\n"
           "            unlisted confirm\" comes within SECONDS (1 to 600); \"vexa-adm unlisted\n"
           "            revert\" brings it back at once. Records --keep-connected added stay.\n"
           "Switching, confirm, revert and --keep-connected need root.\n";
}

int UnlistedCommand::run(const std::vector<std::string> &args, bool privileged, std::ostream &out, std::ostream &err)
{
    std::optional<UnlistedPolicy::Value> switchTo;
    bool list = false;
    bool json = false;
    bool keep = false;
    std::vector<std::string> only;
    std::optional<int> confirmWithin;
    if (args.size() == 2 && (args[1] == "confirm" || args[1] == "revert")) {
        if (!privileged) {
            err << "vexa-adm: unlisted " << args[1] << ": needs root; run it as root (for example with sudo)\n";
            return AdmCommand::NotPermitted;
        }
        return args[1] == "confirm" ? UndoCommand::confirm(PendingUndo::Switch::Unlisted, out, err)
                                    : UndoCommand::revert(PendingUndo::Switch::Unlisted, out, err);
    }
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string &word = args[i];
        if (word == "--confirm-within" && i + 1 < args.size() && UndoCommand::parseSeconds(args[i + 1]) && !confirmWithin) {
            confirmWithin = UndoCommand::parseSeconds(args[++i]);
        } else if (i == 1 && UnlistedPolicy::fromWord(word)) {
            switchTo = UnlistedPolicy::fromWord(word);
        } else if (word == "--list-connected") {
            list = true;
        } else if (word == "--json") {
            json = true;
        } else if (word == "--keep-connected") {
            keep = true;
        } else if (word == "--only" && i + 1 < args.size()) {
            only.push_back(args[++i]);
        } else if (word == "--help") {
            out << usage();
            return AdmCommand::Success;
        } else {
            err << usage();
            return AdmCommand::Usage;
        }
    }
    // Only a switch that keeps devices out can lock something out that needs to come back.
    const bool keepsOut = switchTo && *switchTo != UnlistedPolicy::Allow;
    if ((list && (switchTo || keep)) || (json && !list) || (!only.empty() && !keep) || (confirmWithin && !keepsOut)) {
        err << usage();
        return AdmCommand::Usage;
    }

    if (list) {
        const Tools::Result<std::vector<UnlistedDevices::Device>> connected = connectedNow();
        if (!connected) {
            err << "vexa-adm: " << connected.message() << '\n';
            return AdmCommand::ReadFailed;
        }
        const std::vector<UnlistedDevices::Device> &devices = *connected;
        if (json) {
            out << toJson(devices).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        } else {
            printDevices(devices, std::nullopt, out);
        }
        return AdmCommand::Success;
    }
    if (!switchTo && !keep) {
        try {
            out << UnlistedPolicy::word(UnlistedPolicy::read()) << '\n';
            return AdmCommand::Success;
        } catch (const std::exception &e) {
            err << "vexa-adm: " << e.what() << '\n';
            return AdmCommand::ReadFailed;
        }
    }
    if (!privileged) {
        err << "vexa-adm: unlisted " << (switchTo ? UnlistedPolicy::word(*switchTo) : "--keep-connected")
            << ": needs root; run it as root (for example with sudo)\n";
        return AdmCommand::NotPermitted;
    }
    if (keep) {
        const int kept = keepConnected(only, out, err);
        if (kept != AdmCommand::Success) {
            return kept;
        }
    }
    if (confirmWithin) {
        return UndoCommand::switchWithUndo(PendingUndo::Switch::Unlisted, UnlistedPolicy::word(*switchTo), *confirmWithin, out, err);
    }
    // The setting takes no device from the seat: its records are of storage and USB devices.
    return AdmCommand::commitLocked(out, err, std::nullopt, switchTo, AdmCommand::Summary::Nothing);
}

} // namespace VexaAdm
