// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "policydocument.h"

#include "recordjson.h"

#include <vexa/udevsyntax.h>

#include <algorithm>
#include <set>
#include <vector>

namespace VexaAdm {

namespace {

using Json = RecordJson::Json;

const char *const On = "enabled";
const char *const Off = "disabled";

std::string quoted(const std::string &name)
{
    return "\"" + VEXA::UdevSyntax::printable(name) + "\"";
}

template<typename R>
std::vector<const R *> byName(const std::vector<R> &records)
{
    std::vector<const R *> sorted;
    for (const R &record : records) {
        sorted.push_back(&record);
    }
    std::sort(sorted.begin(), sorted.end(), [](const R *a, const R *b) { return a->name() < b->name(); });
    return sorted;
}

// JSON leaves a repeated key to the reader; here it would silently drop one of the values.
Json parseWithoutDuplicateKeys(const std::string &text, const std::string &source)
{
    std::vector<std::set<std::string>> keys;
    std::string duplicate;
    const Json::parser_callback_t callback = [&](int, Json::parse_event_t event, Json &parsed) {
        if (event == Json::parse_event_t::object_start) {
            keys.emplace_back();
        } else if (event == Json::parse_event_t::object_end) {
            keys.pop_back();
        } else if (event == Json::parse_event_t::key && !keys.empty() && !keys.back().insert(parsed.get<std::string>()).second && duplicate.empty()) {
            duplicate = parsed.get<std::string>();
        }
        return true;
    };
    Json document;
    try {
        document = Json::parse(text, callback);
    } catch (const Json::exception &e) {
        throw PolicyDocument::Refused(source + ": not JSON: " + e.what());
    }
    if (!duplicate.empty()) {
        throw PolicyDocument::Refused(source + ": the key \"" + duplicate + "\" appears twice in one object");
    }
    return document;
}

} // namespace

PolicyDocument::Refused::Refused(const std::string &message, bool newerFormat)
    : std::runtime_error(message)
    , m_newerFormat(newerFormat)
{
}

bool PolicyDocument::Refused::newerFormat() const
{
    return m_newerFormat;
}

std::string PolicyDocument::toText() const
{
    Json document = Json::object();
    document["format"] = FormatName;
    document["version"] = Version;
    document["device_control"] = deviceControl ? On : Off;
    if (unlisted) {
        document["unlisted_devices"] = UnlistedPolicy::word(*unlisted);
    }
    Json ruleList = Json::array();
    for (const VEXA::Rule *rule : byName(rules)) {
        ruleList.push_back(RecordJson::fromRule(*rule));
    }
    document["rules"] = ruleList;
    Json deviceList = Json::array();
    for (const VEXA::Dev *device : byName(devices)) {
        deviceList.push_back(RecordJson::fromDevice(*device));
    }
    document["devices"] = deviceList;
    return RecordJson::pretty(document);
}

PolicyDocument PolicyDocument::fromText(const std::string &text, const std::string &source)
{
    const Json document = parseWithoutDuplicateKeys(text, source);
    if (!document.is_object() || document.value("format", Json()) != FormatName) {
        throw Refused(source + ": not a policy document (its \"format\" must be \"" + FormatName + "\"; vexa-adm export writes one)");
    }
    const auto version = document.find("version");
    if (version == document.end() || !version->is_number_unsigned() || version->get<unsigned long long>() == 0) {
        throw Refused(source + ": \"version\" must be a format version of at least 1");
    }
    if (version->get<unsigned long long>() > Version) {
        throw Refused(source + ": format version " + std::to_string(version->get<unsigned long long>()) + " is newer than this vexa-adm reads (up to "
                + std::to_string(Version) + "); update vexa-adm on this machine first",
            true);
    }
    static const std::set<std::string> known = {"format", "version", "device_control", "unlisted_devices", "rules", "devices"};
    for (auto entry = document.begin(); entry != document.end(); ++entry) {
        if (!known.count(entry.key())) {
            throw Refused(source + ": the key \"" + entry.key() + "\" is not known to this vexa-adm (a setting of a newer version?); nothing was applied");
        }
    }

    PolicyDocument policy;
    const Json state = document.value("device_control", Json());
    if (state != On && state != Off) {
        throw Refused(source + ": \"device_control\" must be \"enabled\" or \"disabled\"");
    }
    policy.deviceControl = state == On;
    if (document.contains("unlisted_devices")) {
        const Json &unlisted = document["unlisted_devices"];
        policy.unlisted = unlisted.is_string() ? UnlistedPolicy::fromWord(unlisted.get<std::string>()) : std::nullopt;
        if (!policy.unlisted) {
            throw Refused(source + ": \"unlisted_devices\" must be \"allow\", \"storage\" or \"usb\"");
        }
    }

    for (const char *list : {"rules", "devices"}) {
        if (!document.contains(list) || !document[list].is_array()) {
            throw Refused(source + ": \"" + list + "\" must be a list of records");
        }
    }
    try {
        const Json &ruleList = document["rules"];
        for (size_t i = 0; i < ruleList.size(); ++i) {
            policy.rules.push_back(RecordJson::toRule(ruleList[i], source + ": rules[" + std::to_string(i) + "]"));
        }
        const Json &deviceList = document["devices"];
        for (size_t i = 0; i < deviceList.size(); ++i) {
            policy.devices.push_back(RecordJson::toDevice(deviceList[i], source + ": devices[" + std::to_string(i) + "]"));
        }
    } catch (const RecordJson::Error &e) {
        throw Refused(e.what());
    }

    std::set<std::string> ruleNames;
    for (const VEXA::Rule &rule : policy.rules) {
        if (!ruleNames.insert(rule.name()).second) {
            throw Refused(source + ": rule " + quoted(rule.name()) + " appears twice");
        }
    }
    std::set<std::string> deviceNames;
    for (const VEXA::Dev &device : policy.devices) {
        if (!deviceNames.insert(device.name()).second) {
            throw Refused(source + ": device " + quoted(device.name()) + " appears twice");
        }
        // A link to a rule that is not there gives no line: the device would not be in force as written.
        for (const std::string &rule : device.rules()) {
            if (!ruleNames.count(rule)) {
                throw Refused(source + ": device " + quoted(device.name()) + " links the rule " + quoted(rule) + ", which the document does not hold");
            }
        }
    }
    return policy;
}

} // namespace VexaAdm
