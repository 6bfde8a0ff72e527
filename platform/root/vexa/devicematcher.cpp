// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "devicematcher.h"

#include "udevform.h"

#include <algorithm>
#include <fnmatch.h>

namespace VEXA {

namespace {

bool isParentKey(const std::string &key)
{
    return key == "KERNELS" || key == "SUBSYSTEMS" || key == "DRIVERS" || key == "ATTRS" || key == "TAGS";
}

bool applyOperator(const MatchExpression &match, bool matched)
{
    return match.op() == "==" ? matched : !matched;
}

bool anyMatches(const std::string &pattern, const std::vector<std::string> &values)
{
    for (const std::string &value : values) {
        if (DeviceMatcher::matchesPattern(pattern, value)) {
            return true;
        }
    }
    return false;
}

// A sysfs attribute as udev compares it: trailing white space dropped unless the pattern
// ends in some. An absent attribute matches neither "==" nor "!=".
bool matchesAttribute(const MatchExpression &match, const ConnectedDevice::Level &level)
{
    std::optional<std::string> value = level.attribute ? level.attribute(match.key()) : std::nullopt;
    if (!value) {
        return false;
    }
    if (match.value().empty() || (match.value().back() != ' ' && match.value().back() != '\n')) {
        while (!value->empty() && (value->back() == ' ' || value->back() == '\n' || value->back() == '\t' || value->back() == '\r')) {
            value->pop_back();
        }
    }
    return applyOperator(match, DeviceMatcher::matchesPattern(match.value(), *value));
}

bool matchesOwn(const MatchExpression &match, const ConnectedDevice &device)
{
    const ConnectedDevice::Level *self = device.levels.empty() ? nullptr : &device.levels.front();
    if (match.field() == "KERNEL") {
        return applyOperator(match, DeviceMatcher::matchesPattern(match.value(), self ? self->sysname : std::string()));
    }
    if (match.field() == "SUBSYSTEM") {
        return applyOperator(match, DeviceMatcher::matchesPattern(match.value(), self ? self->subsystem : std::string()));
    }
    if (match.field() == "DRIVER") {
        return applyOperator(match, DeviceMatcher::matchesPattern(match.value(), self ? self->driver : std::string()));
    }
    if (match.field() == "DEVPATH") {
        return applyOperator(match, DeviceMatcher::matchesPattern(match.value(), device.devpath));
    }
    if (match.field() == "NAME") {
        // Only a NAME= assignment gives a device a name, and none of the tool's lines has one.
        return applyOperator(match, DeviceMatcher::matchesPattern(match.value(), std::string()));
    }
    if (match.field() == "SYMLINK") {
        return applyOperator(match, anyMatches(match.value(), device.devlinks));
    }
    if (match.field() == "TAG") {
        return applyOperator(match, anyMatches(match.value(), std::vector<std::string>(device.currentTags.begin(), device.currentTags.end())));
    }
    if (match.field() == "ENV") {
        const auto found = device.properties.find(match.key());
        return applyOperator(match, DeviceMatcher::matchesPattern(match.value(), found == device.properties.end() ? std::string() : found->second));
    }
    if (match.field() == "ATTR") {
        return self && matchesAttribute(match, *self);
    }
    // A field no expression can hold: take it as not matching rather than guess.
    return false;
}

bool matchesLevel(const MatchExpression &match, const ConnectedDevice::Level &level)
{
    if (match.field() == "KERNELS") {
        return applyOperator(match, DeviceMatcher::matchesPattern(match.value(), level.sysname));
    }
    if (match.field() == "SUBSYSTEMS") {
        return applyOperator(match, DeviceMatcher::matchesPattern(match.value(), level.subsystem));
    }
    if (match.field() == "DRIVERS") {
        return applyOperator(match, DeviceMatcher::matchesPattern(match.value(), level.driver));
    }
    if (match.field() == "TAGS") {
        return applyOperator(match, anyMatches(match.value(), std::vector<std::string>(level.tags.begin(), level.tags.end())));
    }
    return matchesAttribute(match, level);
}

} // namespace

bool DeviceMatcher::matchesPattern(const std::string &pattern, const std::string &value)
{
    size_t start = 0;
    for (;;) {
        const size_t bar = pattern.find('|', start);
        const std::string alternative = pattern.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (alternative.find_first_of("*?[") != std::string::npos ? ::fnmatch(alternative.c_str(), value.c_str(), 0) == 0 : alternative == value) {
            return true;
        }
        if (bar == std::string::npos) {
            return false;
        }
        start = bar + 1;
    }
}

bool DeviceMatcher::matches(const std::vector<MatchExpression> &matches, const ConnectedDevice &device)
{
    std::vector<const MatchExpression *> parentMatches;
    for (const MatchExpression &match : matches) {
        if (isParentKey(match.field())) {
            parentMatches.push_back(&match);
        } else if (!matchesOwn(match, device)) {
            return false;
        }
    }
    if (parentMatches.empty()) {
        return true;
    }
    // All parent matches of a line must hold on one and the same level.
    for (const ConnectedDevice::Level &level : device.levels) {
        bool all = true;
        for (const MatchExpression *match : parentMatches) {
            if (!matchesLevel(*match, level)) {
                all = false;
                break;
            }
        }
        if (all) {
            return true;
        }
    }
    return false;
}

DeviceMatcher::DeviceMatcher(std::vector<Line> lines)
    : m_lines(std::move(lines))
{
}

DeviceMatcher DeviceMatcher::fromRecords(const std::map<std::string, Dev *> &devices, const std::map<std::string, Rule *> &rules)
{
    // What the renderer writes decides which lines there are, so that a record it leaves out
    // (a bad field, a line too long) takes nothing here either.
    std::vector<Line> lines;
    UdevForm::RuleIndex index(rules);
    UdevForm::DeviceLines written;
    for (const auto &[name, device] : devices) {
        if (!device || !device->isEnabled()) {
            continue;
        }
        UdevForm::deviceLines(*device, &index, &written);
        if (written.lineRules.empty()) {
            continue;
        }
        std::vector<MatchExpression> own;
        UdevForm::parseExpressions(device->expressions(), &own);
        for (const Rule *rule : written.lineRules) {
            Line line;
            line.matches = own;
            if (rule) {
                const Rule *linked = nullptr;
                const std::vector<MatchExpression> &more = index.resolve(rule->name(), &linked)->matches;
                line.matches.insert(line.matches.end(), more.begin(), more.end());
                line.rule = rule->name();
            }
            line.device = device->name();
            line.owner = device->user();
            line.group = device->group();
            line.mode = device->mode();
            for (const auto &[property, value] : UdevForm::properties(*device, rule)) {
                line.properties.emplace_back(property, value);
            }
            lines.push_back(std::move(line));
        }
    }
    return DeviceMatcher(std::move(lines));
}

const std::vector<DeviceMatcher::Line> &DeviceMatcher::lines() const
{
    return m_lines;
}

DeviceMatcher::Decision DeviceMatcher::decide(const ConnectedDevice &device) const
{
    Decision decision;
    for (const Line &line : m_lines) {
        if (!matches(line.matches, device)) {
            continue;
        }
        if (!decision.line) {
            decision.line = &line;
        } else {
            decision.alsoMatching.push_back(&line);
        }
    }
    return decision;
}

std::vector<DeviceMatcher::Take> DeviceMatcher::takes(RecordKind kind, const std::string &name, const std::vector<ConnectedDevice> &devices) const
{
    const auto ofRecord = [kind, &name](const Line *line) { return (kind == RecordKind::Device ? line->device : line->rule) == name; };
    std::vector<const Line *> own;
    for (const Line &line : m_lines) {
        if (ofRecord(&line)) {
            own.push_back(&line);
        }
    }
    std::vector<Take> result;
    for (const ConnectedDevice &device : devices) {
        // The record's few lines first: the whole decision only for the devices they match.
        if (std::none_of(own.begin(), own.end(), [&device](const Line *line) { return matches(line->matches, device); })) {
            continue;
        }
        Take take;
        take.device = &device;
        take.decision = decide(device);
        take.taken = ofRecord(take.decision.line);
        result.push_back(std::move(take));
    }
    return result;
}

} // namespace VEXA
