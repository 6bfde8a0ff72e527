// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "udevtrigger.h"

#include "udevadmprocess.h"
#include "udevrulesrenderer.h"

#include <set>

namespace VexaAdm {

namespace {

// Writing the uevent files of every device takes well under a second even on large systems.
constexpr int TriggerMilliseconds = 3000;

} // namespace

std::vector<std::vector<std::string>> UdevTrigger::commands(
    const std::optional<std::vector<RenderedRules::Line>> &before, const std::vector<RenderedRules::Line> &after)
{
    std::vector<std::vector<std::string>> result;
    bool everyDevice = !before;
    std::set<std::string> subsystems;
    for (const auto *lines : {before ? &*before : nullptr, &after}) {
        if (!lines) {
            continue;
        }
        for (const RenderedRules::Line &line : *lines) {
            const std::vector<std::string> patterns = RenderedRules::subsystems(line);
            if (patterns.empty()) {
                everyDevice = true;
            }
            subsystems.insert(patterns.begin(), patterns.end());
        }
    }

    if (everyDevice) {
        result.push_back({"trigger", "--action=change"});
    } else {
        // Whatever a line ever controlled since it was plugged, so that it is reset.
        result.push_back({"trigger", "--action=change", std::string("--tag-match=") + UdevRulesRenderer::ControlledTag});
        if (!subsystems.empty()) {
            std::vector<std::string> words{"trigger", "--action=change"};
            for (const std::string &subsystem : subsystems) {
                words.push_back("--subsystem-match=" + subsystem);
            }
            result.push_back(words);
        }
    }
    result.push_back({"settle", "--timeout=" + std::to_string(SettleSeconds)});
    return result;
}

bool UdevTrigger::apply(const std::vector<std::vector<std::string>> &commands, std::string *error)
{
    for (const std::vector<std::string> &arguments : commands) {
        const bool settle = !arguments.empty() && arguments.front() == "settle";
        // udevadm settle keeps to its own --timeout; one second more before it is stopped.
        if (!UdevadmProcess::run(arguments, settle ? (SettleSeconds + 1) * 1000 : TriggerMilliseconds, error)) {
            return false;
        }
    }
    return true;
}

} // namespace VexaAdm
