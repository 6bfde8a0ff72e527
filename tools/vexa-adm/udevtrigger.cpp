// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "udevtrigger.h"

#include "subsystemdevices.h"
#include "udevadmprocess.h"
#include "udevrulesrenderer.h"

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
