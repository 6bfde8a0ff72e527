// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "udevtrigger.h"

#include "subsystemdevices.h"
#include "udevadmprocess.h"
#include "udevrulesrenderer.h"

#include <vexa/udevdevices.h>

#include <algorithm>
#include <fnmatch.h>
#include <map>
#include <set>

namespace VexaAdm {

namespace {

// Writing the uevent files of every device takes well under a second even on large systems;
// with up to four runs, the reload and the settle, a commit stays inside the helper's 30 s.
constexpr int TriggerMilliseconds = 2000;

} // namespace

std::vector<std::vector<std::string>> UdevTrigger::commands(
    const std::optional<std::vector<RenderedRules::Line>> &before, const std::vector<RenderedRules::Line> &after)
{
    std::vector<std::vector<std::string>> result;
    bool everyDevice = !before;
    std::set<std::string> subsystems;
    std::set<std::string> parentSubsystems;
    for (const auto *lines : {before ? &*before : nullptr, &after}) {
        if (!lines) {
            continue;
        }
        for (const RenderedRules::Line &line : *lines) {
            std::vector<std::string> patterns = RenderedRules::subsystems(line);
            if (!patterns.empty()) {
                subsystems.insert(patterns.begin(), patterns.end());
                continue;
            }
            patterns = RenderedRules::parentSubsystems(line);
            if (patterns.empty()) {
                everyDevice = true;
            }
            parentSubsystems.insert(patterns.begin(), patterns.end());
        }
    }
    std::optional<std::vector<std::string>> parents;
    if (!everyDevice && !parentSubsystems.empty()) {
        parents = SubsystemDevices::find(std::vector<std::string>(parentSubsystems.begin(), parentSubsystems.end()));
        everyDevice = !parents || parents->size() > MaximumParents;
    }

    const std::string controlled = std::string("--tag-match=") + UdevRulesRenderer::ControlledTag;
    if (everyDevice) {
        result.push_back({"trigger", "--action=change"});
    } else {
        // Whatever a line ever controlled since it was plugged, so that it is reset.
        result.push_back({"trigger", "--action=change", controlled});
        if (!subsystems.empty()) {
            std::vector<std::string> words{"trigger", "--action=change"};
            for (const std::string &subsystem : subsystems) {
                words.push_back("--subsystem-match=" + subsystem);
            }
            result.push_back(words);
        }
        // Each of these devices and every device below it: nothing else has such a parent.
        if (parents && !parents->empty()) {
            std::vector<std::string> words{"trigger", "--action=change"};
            for (const std::string &parent : *parents) {
                words.push_back("--parent-match=" + parent);
            }
            result.push_back(words);
        }
    }
    // The "change" took from a device that no line controls any more what a line gave it,
    // down to what the kernel gives a new node; udev's rules give a device its group and mode
    // only when it is added, so this "add" gives it what a newly plugged one gets. udevd
    // handles the events of one device in the order they came.
    result.push_back({"trigger", "--action=add", controlled});
    result.push_back({"settle", "--timeout=" + std::to_string(SettleSeconds)});
    return result;
}

namespace {

// What one "change" run selects by, as udevadm trigger reads its options.
struct Selection
{
    std::vector<std::string> subsystems;
    std::vector<std::string> tags;
    std::vector<std::string> parents;
};

std::vector<Selection> changeSelections(const std::vector<std::vector<std::string>> &commands)
{
    std::vector<Selection> selections;
    for (const std::vector<std::string> &words : commands) {
        if (words.size() < 2 || words[0] != "trigger" || words[1] != "--action=change") {
            continue;
        }
        Selection selection;
        for (size_t i = 2; i < words.size(); ++i) {
            const std::string &word = words[i];
            const size_t equals = word.find('=');
            const std::string option = word.substr(0, equals);
            const std::string value = equals == std::string::npos ? std::string() : word.substr(equals + 1);
            if (option == "--subsystem-match") {
                selection.subsystems.push_back(value);
            } else if (option == "--tag-match") {
                selection.tags.push_back(value);
            } else if (option == "--parent-match") {
                selection.parents.push_back(value);
            }
        }
        selections.push_back(std::move(selection));
    }
    return selections;
}

} // namespace

size_t UdevTrigger::reached(const std::vector<std::vector<std::string>> &commands, const std::vector<VEXA::ConnectedDevice> &devices)
{
    const std::vector<Selection> selections = changeSelections(commands);
    const auto selects = [](const Selection &selection, const VEXA::ConnectedDevice &device) {
        const std::string subsystem = device.levels.empty() ? std::string() : device.levels.front().subsystem;
        if (!selection.subsystems.empty() && std::none_of(selection.subsystems.begin(), selection.subsystems.end(), [&subsystem](const std::string &pattern) {
                return ::fnmatch(pattern.c_str(), subsystem.c_str(), 0) == 0;
            })) {
            return false;
        }
        for (const std::string &tag : selection.tags) {
            if (device.levels.empty() || device.levels.front().tags.count(tag) == 0) {
                return false;
            }
        }
        return selection.parents.empty() || std::any_of(selection.parents.begin(), selection.parents.end(), [&device](const std::string &parent) {
            return device.syspath == parent || device.syspath.compare(0, parent.size() + 1, parent + '/') == 0;
        });
    };
    size_t count = 0;
    for (const VEXA::ConnectedDevice &device : devices) {
        if (std::any_of(selections.begin(), selections.end(), [&](const Selection &selection) { return selects(selection, device); })) {
            ++count;
        }
    }
    return count;
}

size_t UdevTrigger::reachedNow(const std::vector<std::vector<std::string>> &commands)
{
    // Listing every connected device reads all of sysfs (tens of milliseconds on every
    // Apply); libudev reads only what a run's matches name. reached() then decides as before.
    std::map<std::string, VEXA::ConnectedDevice> candidates;
    for (const Selection &selection : changeSelections(commands)) {
        const std::vector<std::string> parents = selection.parents.empty() ? std::vector<std::string>{std::string()} : selection.parents;
        for (const std::string &parent : parents) {
            for (VEXA::ConnectedDevice &device : VEXA::UdevDevices::list(selection.subsystems, VEXA::UdevDevices::Detail::Brief, selection.tags, parent)) {
                const std::string syspath = device.syspath;
                candidates.emplace(syspath, std::move(device));
            }
        }
    }
    std::vector<VEXA::ConnectedDevice> devices;
    devices.reserve(candidates.size());
    for (auto &[syspath, device] : candidates) {
        devices.push_back(std::move(device));
    }
    return reached(commands, devices);
}

Tools::Result<> UdevTrigger::apply(const std::vector<std::vector<std::string>> &commands)
{
    for (const std::vector<std::string> &arguments : commands) {
        const bool settle = !arguments.empty() && arguments.front() == "settle";
        // udevadm settle keeps to its own --timeout; one second more before it is stopped.
        Tools::Result<> ran = UdevadmProcess::run(arguments, settle ? (SettleSeconds + 1) * 1000 : TriggerMilliseconds);
        if (!ran) {
            return ran;
        }
    }
    return Tools::Result<>::success();
}

} // namespace VexaAdm
