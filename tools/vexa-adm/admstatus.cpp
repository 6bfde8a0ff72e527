// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "admstatus.h"

#include "admcommand.h"
#include "admpaths.h"
#include "devicecontrolstate.h"
#include "renderedrules.h"
#include "seatwarning.h"
#include "storageaccess.h"
#include "udevreloader.h"
#include "udevrulesrenderer.h"
#include "unlistedcommand.h"
#include "unlistedrules.h"

#include <vexa/seatdevices.h>
#include <vexa/udevdevices.h>
#include <vexa/udevform.h>
#include <vexa/udevsyntax.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <ostream>
#include <pwd.h>
#include <set>
#include <sys/stat.h>

namespace VexaAdm {

using VEXA::ConnectedDevice;
using VEXA::DeviceMatcher;

namespace {

// Reports how the rules file in force compares with the connected devices and their nodes. run()
// reads the state, the rules, the last commit report and the device list, and prints nothing to
// standard output until those reads are done; only a missing report is tolerated. compare() then
// pairs each device with its first matching line and collects the differences as drift words,
// which printText() or printJson() shows and which decide the exit code. The small helpers turn
// ids, modes and names into comparable or printable text.
std::string userName(uid_t uid)
{
    const passwd *entry = ::getpwuid(uid);
    return entry ? entry->pw_name : std::to_string(uid);
}

// A group id without an entry is shown as its number, so a node whose group was deleted still gets
// a readable value. The name is copied into a string at once, because getgrgid() may reuse its
// storage on the next call.
std::string groupName(gid_t gid)
{
    const group *entry = ::getgrgid(gid);
    return entry ? entry->gr_name : std::to_string(gid);
}

// Gives at least four octal digits, so that modes can be compared as text: 0660 becomes "0660" and
// 04755 becomes "4755". The mask drops the file type bits that st_mode also carries.
std::string octal(unsigned int mode)
{
    char text[8];
    std::snprintf(text, sizeof(text), "%04o", mode & 07777);
    return text;
}

// The names a line gives, as the numbers udev resolves them to; a name that resolves to
// nothing never equals a node's owner.
bool sameUser(const std::string &name, uid_t uid)
{
    const passwd *entry = ::getpwnam(name.c_str());
    return entry && entry->pw_uid == uid;
}

// Compares ids and not names, since two group names may share one id and would then give the same
// access.
bool sameGroup(const std::string &name, gid_t gid)
{
    const group *entry = ::getgrnam(name.c_str());
    return entry && entry->gr_gid == gid;
}

// A missing property and an empty one look the same to the caller; compare() takes both as "not
// set by udev".
std::string property(const ConnectedDevice &device, const char *name)
{
    const auto found = device.properties.find(name);
    return found == device.properties.end() ? std::string() : found->second;
}

// Display width of UTF-8 text, counted in code points: enough to keep the columns of names
// such as "Gerät" aligned.
size_t width(const std::string &text)
{
    size_t count = 0;
    for (const char c : text) {
        // Bytes of the form 10xxxxxx continue a character and are not counted. "Gerät" has six
        // bytes, the second byte of "ä" is 0xA4, and 0xA4 & 0xC0 is 0x80, so the result is 5.
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

std::string access(const AdmStatus::Access &a)
{
    return a.owner + ':' + a.group + ' ' + a.mode;
}

std::string joined(const std::vector<std::string> &words, const char *separator)
{
    std::string text;
    for (const std::string &word : words) {
        // The separator goes before every word but the first: "owner" and "mode" with ", " give
        // "owner, mode".
        text += (text.empty() ? "" : separator) + word;
    }
    return text;
}

// The device's own node: there, of its kind and with its numbers.
bool nodeStatus(const ConnectedDevice &device, struct stat *status)
{
    return !device.devnode.empty() && ::lstat(device.devnode.c_str(), status) == 0 && (device.block ? S_ISBLK(status->st_mode) : S_ISCHR(status->st_mode))
        && status->st_rdev == device.devnum;
}

AdmStatus::Access accessOf(const struct stat &status)
{
    return AdmStatus::Access{userName(status.st_uid), groupName(status.st_gid), octal(status.st_mode & 07777)};
}

// Whom the storage check lets the storage daemon serve: it decides by the tag of the device's
// last event, which a device that a line matches has only once udev handled it.
std::string storageUsers(const ConnectedDevice &device, const struct stat &node)
{
    if (device.currentTags.count(UdevRulesRenderer::ControlledTag) == 0) {
        return "everyone the daemon's own policy lets, until udev handles its event";
    }
    return StorageAccess::mayMount(userName(node.st_uid), groupName(node.st_gid), node.st_mode & 07777);
}

} // namespace

std::optional<AdmStatus::Access> AdmStatus::nodeAccess(const ConnectedDevice &device)
{
    struct stat status;
    return nodeStatus(device, &status) ? std::optional<Access>(accessOf(status)) : std::nullopt;
}

std::string AdmStatus::modeText(unsigned int mode)
{
    return octal(mode);
}

std::string AdmStatus::accessText(const Access &a)
{
    return access(a);
}

bool AdmStatus::Result::drifting() const
{
    for (const Device &device : devices) {
        if (!device.drift.empty()) {
            return true;
        }
    }
    return false;
}

std::vector<AdmStatus::Device> AdmStatus::compare(const std::vector<ConnectedDevice> &devices, const std::vector<DeviceMatcher::Decision> &decisions)
{
    std::vector<Device> result;
    for (size_t i = 0; i < devices.size(); ++i) {
        const ConnectedDevice &connected = devices[i];
        const DeviceMatcher::Line *line = decisions[i].line;
        Device device;
        device.markedDevice = property(connected, UdevRulesRenderer::DeviceProperty);
        device.markedRule = property(connected, UdevRulesRenderer::RuleProperty);
        const bool marked = property(connected, UdevRulesRenderer::MarkerProperty) == UdevRulesRenderer::MarkerValue || !device.markedDevice.empty();
        if (!line && !marked) {
            continue;
        }
        // Kept out as unlisted, by no record: shown with the unlisted devices.
        if (!line && !property(connected, UnlistedRules::PolicyProperty).empty()) {
            continue;
        }
        device.subsystem = connected.levels.empty() ? std::string() : connected.levels.front().subsystem;
        device.node = connected.devnode;
        device.name = connected.name;
        device.syspath = connected.syspath;
        device.seat = VEXA::SeatDevices::roleName(VEXA::SeatDevices::role(connected));

        struct stat status;
        const bool nodeOk = nodeStatus(connected, &status);
        if (nodeOk) {
            device.actual = accessOf(status);
            if (connected.block) {
                device.mayMount = storageUsers(connected, status);
            }
        }

        if (line) {
            device.device = line->device;
            device.rule = line->rule;
            device.line = line->number;
            device.expected = Access{line->owner, line->group, octal(static_cast<unsigned int>(line->mode))};
            if (!nodeOk) {
                device.drift.push_back("node");
            } else {
                if (!sameUser(line->owner, status.st_uid)) {
                    device.drift.push_back("owner");
                }
                if (!sameGroup(line->group, status.st_gid)) {
                    device.drift.push_back("group");
                }
                if (device.expected.mode != device.actual->mode) {
                    device.drift.push_back("mode");
                }
            }
        }
        // udev has not handled the device since the lines changed: its record, MAC and audit
        // properties are those of older lines, or of none.
        if (device.markedDevice != device.device || device.markedRule != device.rule) {
            device.drift.push_back("event");
        }
        result.push_back(device);
    }
    return result;
}

std::vector<AdmStatus::IdleRecord> AdmStatus::idleRecords(
    const DeviceMatcher &matcher, const std::vector<ConnectedDevice> &devices, const std::vector<DeviceMatcher::Decision> &decisions)
{
    std::set<std::string> taking;
    for (const DeviceMatcher::Decision &decision : decisions) {
        if (decision.line) {
            taking.insert(decision.line->device);
        }
    }
    std::vector<IdleRecord> result;
    for (const DeviceMatcher::Line &line : matcher.lines()) {
        // A device's lines stand together, in the order of its rules.
        if (taking.count(line.device) || (!result.empty() && result.back().device == line.device)) {
            continue;
        }
        IdleRecord idle{line.device, {}};
        for (size_t i = 0; i < devices.size(); ++i) {
            for (const DeviceMatcher::Line *other : decisions[i].alsoMatching) {
                if (other->device == line.device) {
                    idle.shadowedNodes.push_back(devices[i].devnode);
                    break;
                }
            }
        }
        result.push_back(std::move(idle));
    }
    return result;
}

int AdmStatus::run(bool json, std::ostream &out, std::ostream &err)
{
    const AdmPaths &paths = AdmPaths::current();
    Result result;
    result.rulesFile = paths.rulesFile;
    try {
        result.deviceControl = DeviceControlState::read();
        result.unlistedPolicy = UnlistedPolicy::read();
    } catch (const std::exception &e) {
        err << "vexa-adm: " << e.what() << '\n';
        return AdmCommand::ReadFailed;
    }
    const Tools::Result<std::vector<RenderedRules::Line>> rules = RenderedRules::readFile(paths.rulesFile);
    if (!rules) {
        err << "vexa-adm: " << rules.message() << '\n';
        return AdmCommand::ReadFailed;
    }
    Tools::Result<std::vector<DeviceMatcher::Line>> lines = RenderedRules::matcherLines(*rules);
    if (!lines) {
        err << "vexa-adm: " << paths.rulesFile << ": " << lines.message() << '\n';
        return AdmCommand::ReadFailed;
    }
    result.lines = static_cast<int>(lines->size());
    Tools::Result<CommitReport> report = CommitReport::read();
    if (report) {
        result.lastCommit = std::move(*report);
    } else {
        result.lastCommitProblem = report.message();
    }
    std::vector<ConnectedDevice> devices;
    try {
        devices = VEXA::UdevDevices::list();
    } catch (const std::exception &e) {
        err << "vexa-adm: " << e.what() << '\n';
        return AdmCommand::ReadFailed;
    }
    const DeviceMatcher matcher(std::move(*lines));
    std::vector<DeviceMatcher::Decision> decisions;
    for (const ConnectedDevice &device : devices) {
        decisions.push_back(matcher.decide(device));
    }
    result.devices = compare(devices, decisions);
    result.idleRecords = idleRecords(matcher, devices, decisions);
    result.udevdRunning = UdevReloader::udevdRunning();
    result.unlisted = UnlistedDevices::unlisted(matcher, UnlistedDevices::candidates(devices));

    if (json) {
        printJson(result, out);
    } else {
        printText(result, out);
    }
    return result.drifting() ? AdmCommand::Drifts : AdmCommand::Success;
}

void AdmStatus::printText(const Result &result, std::ostream &out)
{
    out << "Device control: " << (result.deviceControl ? "on" : "off") << '\n';
    out << "Unlisted devices: " << UnlistedCommand::describe(result.unlistedPolicy) << (result.deviceControl ? "" : " (when device control is on)") << '\n';
    out << "Rules in force: " << result.lines << " line" << (result.lines == 1 ? "" : "s") << " in " << result.rulesFile << '\n';
    if (result.lastCommit) {
        const CommitReport &commit = *result.lastCommit;
        out << "Last commit: " << commit.committedAt << ", device control " << (commit.deviceControl ? "on" : "off") << ", " << commit.lines << " line"
            << (commit.lines == 1 ? "" : "s") << " written, " << commit.skipped.size() << " record" << (commit.skipped.size() == 1 ? "" : "s") << " skipped\n";
        for (const CommitReport::Skipped &skipped : commit.skipped) {
            // Names in them are printable already; what else came from a record is made so here.
            out << "  skipped " << VEXA::UdevSyntax::displayable(skipped.record) << ": " << VEXA::UdevSyntax::displayable(skipped.reason) << '\n';
        }
    } else {
        out << "Last commit: unknown, " << result.lastCommitProblem << '\n';
    }
    printUdevdText(result, out);
    out << '\n';
    if (result.devices.empty()) {
        out << "No connected device is controlled.\n";
    } else {
        printDevicesText(result, out);
    }
    printSeatText(result, out);
    printIdleText(result, out);
    printUnlisted(result, out);
}

void AdmStatus::printSeatText(const Result &result, std::ostream &out)
{
    bool any = false;
    for (const Device &device : result.devices) {
        if (device.seat.empty() || device.device.empty()) {
            continue;
        }
        if (!any) {
            out << "\nDevices of the graphical seat that records take (the graphical login can fail at the next boot):\n";
            any = true;
        }
        out << SeatWarning::line({device.node, device.syspath, device.seat, device.name, device.device, device.rule}) << '\n';
    }
}

void AdmStatus::printDevicesText(const Result &result, std::ostream &out)
{
    const std::vector<std::string> header{"SUBSYSTEM", "NODE", "NAME", "RECORD", "RULE", "RULES GIVE", "NODE HAS", "STATE"};
    std::vector<std::vector<std::string>> rows{header};
    for (const Device &device : result.devices) {
        std::string state = device.drift.empty() ? "ok" : "drift: " + joined(device.drift, ", ");
        if (device.device.empty()) {
            state += " (no line controls it; udev still has record \"" + VEXA::UdevSyntax::printable(device.markedDevice) + "\")";
        }
        rows.push_back({VEXA::UdevSyntax::printable(device.subsystem),
            VEXA::UdevSyntax::printable(device.node),
            VEXA::UdevSyntax::printable(device.name),
            device.device.empty() ? "-" : VEXA::UdevSyntax::printable(device.device),
            device.rule.empty() ? "-" : VEXA::UdevSyntax::printable(device.rule),
            device.device.empty() ? "-" : access(device.expected),
            device.actual ? access(*device.actual) : "no node",
            state});
    }
    std::vector<size_t> widths(header.size(), 0);
    for (const auto &row : rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], width(row[i]));
        }
    }
    for (const auto &row : rows) {
        std::string text;
        for (size_t i = 0; i < row.size(); ++i) {
            text += row[i];
            if (i + 1 < row.size()) {
                text += std::string(widths[i] - width(row[i]) + 2, ' ');
            }
        }
        out << text << '\n';
    }
    printStorage(result, out);
}

void AdmStatus::printUnlisted(const Result &result, std::ostream &out)
{
    out << '\n';
    if (!result.unlisted.empty()) {
        out << "Storage and USB devices connected now that no record lists:\n";
    }
    UnlistedCommand::printDevices(result.unlisted, result.deviceControl ? std::optional<UnlistedPolicy::Value>(result.unlistedPolicy) : std::nullopt, out);
}

void AdmStatus::printStorage(const Result &result, std::ostream &out)
{
    std::vector<const Device *> storage;
    size_t nodeWidth = 0;
    for (const Device &device : result.devices) {
        if (!device.mayMount.empty()) {
            storage.push_back(&device);
            nodeWidth = std::max(nodeWidth, width(device.node));
        }
    }
    if (storage.empty()) {
        return;
    }
    out << "\nThe storage daemon mounts, unlocks and formats these (with their partitions and what is\n"
           "stacked on them) only for root, polkit's administrators and those whom the node lets read\n"
           "and write it:\n";
    for (const Device *device : storage) {
        out << "  " << device->node << std::string(nodeWidth - width(device->node) + 2, ' ') << device->mayMount << '\n';
    }
}

void AdmStatus::printUdevdText(const Result &result, std::ostream &out)
{
    if (!result.udevdRunning) {
        out << "udevd is not running: no device gets the rules in force until it starts.\n";
    }
}

void AdmStatus::printIdleText(const Result &result, std::ostream &out)
{
    if (result.idleRecords.empty()) {
        return;
    }
    out << "\nEnabled records that take no connected device:\n";
    for (const IdleRecord &idle : result.idleRecords) {
        out << "  " << VEXA::UdevForm::describeDevice(idle.device) << ": ";
        if (idle.shadowedNodes.empty()) {
            out << "no connected device matches it\n";
        } else {
            std::vector<std::string> nodes;
            for (const std::string &node : idle.shadowedNodes) {
                nodes.push_back(VEXA::UdevSyntax::printable(node));
            }
            out << joined(nodes, ", ") << (nodes.size() == 1 ? " matches" : " match") << " it, but an earlier line takes "
                << (nodes.size() == 1 ? "it" : "them") << '\n';
        }
    }
}

void AdmStatus::printJson(const Result &result, std::ostream &out)
{
    using nlohmann::json;
    auto accessJson = [](const Access &a) { return json{{"owner", a.owner}, {"group", a.group}, {"mode", a.mode}}; };
    auto orNull = [](const std::string &text) { return text.empty() ? json(nullptr) : json(text); };
    json devices = json::array();
    for (const Device &device : result.devices) {
        devices.push_back({
            {"subsystem", device.subsystem},
            {"node", device.node},
            {"name", device.name},
            {"syspath", device.syspath},
            {"device", orNull(device.device)},
            {"rule", orNull(device.rule)},
            {"line", device.line ? json(device.line) : json(nullptr)},
            {"expected", device.device.empty() ? json(nullptr) : accessJson(device.expected)},
            {"actual", device.actual ? accessJson(*device.actual) : json(nullptr)},
            {"udev_device", orNull(device.markedDevice)},
            {"udev_rule", orNull(device.markedRule)},
            {"drift", device.drift},
            {"may_mount", orNull(device.mayMount)},
            {"seat", orNull(device.seat)},
        });
    }
    json idle = json::array();
    for (const IdleRecord &record : result.idleRecords) {
        idle.push_back({{"device", record.device}, {"shadowed_nodes", record.shadowedNodes}});
    }
    json lastCommit = nullptr;
    if (result.lastCommit) {
        json skipped = json::array();
        for (const CommitReport::Skipped &entry : result.lastCommit->skipped) {
            skipped.push_back({{"record", entry.record}, {"reason", entry.reason}});
        }
        lastCommit = {
            {"committed_at", result.lastCommit->committedAt},
            {"device_control", result.lastCommit->deviceControl},
            {"lines", result.lastCommit->lines},
            {"skipped", skipped},
        };
    }
    const json document{
        {"device_control", result.deviceControl},
        {"rules_file", result.rulesFile},
        {"lines", result.lines},
        {"last_commit", lastCommit},
        {"last_commit_problem", orNull(result.lastCommitProblem)},
        {"devices", devices},
        {"unlisted_devices", UnlistedPolicy::word(result.unlistedPolicy)},
        {"unlisted", UnlistedCommand::toJson(result.unlisted)},
        {"idle_records", idle},
        {"udevd_running", result.udevdRunning},
        {"drift", result.drifting()},
    };
    out << document.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
}

} // namespace VexaAdm
