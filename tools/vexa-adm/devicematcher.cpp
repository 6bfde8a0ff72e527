// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "devicematcher.h"

#include <fnmatch.h>

namespace VexaAdm {

namespace {

// Tests the match tokens of a parsed rule line against a device's recorded properties, tags, links
// and sysfs attributes. Tokens about the device itself are tested one by one, and the first that
// fails rejects the line. Tokens that may also apply to a parent are collected and then tried
// together on each level, from the device upwards. Both kinds compare values through the same
// pattern matcher, and the operator is applied to its answer afterwards.
bool isParentKey(const std::string &key)
{
    return key == "KERNELS" || key == "SUBSYSTEMS" || key == "DRIVERS" || key == "ATTRS" || key == "TAGS";
}

bool applyOperator(const RenderedRules::Token &token, bool matched)
{
    // Whatever is not "==" is taken as "!=", so assignment tokens must not get here;
    // RenderedRules::parse() puts none in a line's matches.
    return token.op == "==" ? matched : !matched;
}

bool anyMatches(const std::string &pattern, const std::vector<std::string> &values)
{
    // The operator is applied to the answer for the whole list, so TAG!="a" holds when no tag
    // matches, which includes a device without tags.
    for (const std::string &value : values) {
        if (DeviceMatcher::matchesPattern(pattern, value)) {
            return true;
        }
    }
    return false;
}

// A sysfs attribute as udev compares it: trailing white space dropped unless the pattern
// ends in some. An absent attribute matches neither "==" nor "!=".
bool matchesAttribute(const RenderedRules::Token &token, const ConnectedDevice::Level &level)
{
    std::optional<std::string> value = level.attribute ? level.attribute(token.attr) : std::nullopt;
    if (!value) {
        return false;
    }
    // Sysfs values usually end in a newline: the pattern "1234" matches "1234\n" once that is
    // trimmed, while the pattern "1234 " is compared with the value as it was read.
    if (token.value.empty() || (token.value.back() != ' ' && token.value.back() != '\n')) {
        while (!value->empty() && (value->back() == ' ' || value->back() == '\n' || value->back() == '\t' || value->back() == '\r')) {
            value->pop_back();
        }
    }
    return applyOperator(token, DeviceMatcher::matchesPattern(token.value, *value));
}

bool matchesOwn(const RenderedRules::Token &token, const ConnectedDevice &device)
{
    // The first level is the device itself. Without levels, its name, subsystem and driver compare
    // as empty strings, and ATTR does not match under either operator.
    const ConnectedDevice::Level *self = device.levels.empty() ? nullptr : &device.levels.front();
    if (token.key == "KERNEL") {
        return applyOperator(token, DeviceMatcher::matchesPattern(token.value, self ? self->sysname : std::string()));
    }
    if (token.key == "SUBSYSTEM") {
        return applyOperator(token, DeviceMatcher::matchesPattern(token.value, self ? self->subsystem : std::string()));
    }
    if (token.key == "DRIVER") {
        return applyOperator(token, DeviceMatcher::matchesPattern(token.value, self ? self->driver : std::string()));
    }
    if (token.key == "DEVPATH") {
        return applyOperator(token, DeviceMatcher::matchesPattern(token.value, device.devpath));
    }
    if (token.key == "NAME") {
        // Only a NAME= assignment gives a device a name, and none of the tool's lines has one.
        return applyOperator(token, DeviceMatcher::matchesPattern(token.value, std::string()));
    }
    if (token.key == "SYMLINK") {
        return applyOperator(token, anyMatches(token.value, device.devlinks));
    }
    if (token.key == "TAG") {
        return applyOperator(token, anyMatches(token.value, std::vector<std::string>(device.currentTags.begin(), device.currentTags.end())));
    }
    if (token.key == "ENV") {
        const auto found = device.properties.find(token.attr);
        // A property that is not recorded compares as an empty string, so ENV{X}!="1" holds for a
        // device that has no X. This differs from ATTR, where an absent value fails both
        // operators.
        return applyOperator(token, DeviceMatcher::matchesPattern(token.value, found == device.properties.end() ? std::string() : found->second));
    }
    if (token.key == "ATTR") {
        return self && matchesAttribute(token, *self);
    }
    // A match the tool never writes: take it as not matching rather than guess.
    return false;
}

bool matchesLevel(const RenderedRules::Token &token, const ConnectedDevice::Level &level)
{
    if (token.key == "KERNELS") {
        return applyOperator(token, DeviceMatcher::matchesPattern(token.value, level.sysname));
    }
    if (token.key == "SUBSYSTEMS") {
        return applyOperator(token, DeviceMatcher::matchesPattern(token.value, level.subsystem));
    }
    if (token.key == "DRIVERS") {
        return applyOperator(token, DeviceMatcher::matchesPattern(token.value, level.driver));
    }
    if (token.key == "TAGS") {
        return applyOperator(token, anyMatches(token.value, std::vector<std::string>(level.tags.begin(), level.tags.end())));
    }
    // ATTRS is the one key left: matches() sends only the keys isParentKey() accepts, and the
    // other four are handled above. A new parent key needs its own branch here.
    return matchesAttribute(token, level);
}

} // namespace

bool DeviceMatcher::matchesPattern(const std::string &pattern, const std::string &value)
{
    // Alternatives are tried from left to right. With "sd*|nvme0n1" and the value "nvme0n1", the
    // glob fails, the bar is at 3, and the plain text from 4 on is equal. An empty alternative, as
    // in "a|", matches an empty value.
    size_t start = 0;
    for (;;) {
        const size_t bar = pattern.find('|', start);
        const std::string alternative = pattern.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        // fnmatch() gets no flags, so "*" also matches "/", which lets one star span several parts
        // of a DEVPATH.
        if (alternative.find_first_of("*?[") != std::string::npos ? ::fnmatch(alternative.c_str(), value.c_str(), 0) == 0 : alternative == value) {
            return true;
        }
        if (bar == std::string::npos) {
            return false;
        }
        start = bar + 1;
    }
}

bool DeviceMatcher::matches(const RenderedRules::Line &line, const ConnectedDevice &device)
{
    // Held back because one parent token alone decides nothing; the pointers refer into the line,
    // which outlives this call.
    std::vector<const RenderedRules::Token *> parentTokens;
    for (const RenderedRules::Token &token : line.matches) {
        if (isParentKey(token.key)) {
            parentTokens.push_back(&token);
        } else if (!matchesOwn(token, device)) {
            return false;
        }
    }
    if (parentTokens.empty()) {
        // The device's own tokens have all held by now. A line without match tokens also ends here
        // and matches whatever device it is given.
        return true;
    }
    // All parent matches of a line must hold on one and the same level.
    for (const ConnectedDevice::Level &level : device.levels) {
        // With SUBSYSTEMS=="usb" and ATTRS{serial}=="7", a device with the first on one parent and
        // the second on another does not match.
        bool all = true;
        for (const RenderedRules::Token *token : parentTokens) {
            if (!matchesLevel(*token, level)) {
                all = false;
                // Stopping here also saves sysfs reads, since attributes are fetched when a token
                // asks for them.
                break;
            }
        }
        if (all) {
            return true;
        }
    }
    return false;
}

const RenderedRules::Line *DeviceMatcher::firstMatch(const std::vector<RenderedRules::Line> &lines, const ConnectedDevice &device)
{
    // The order of the lines decides, so they must stay in file order. The result points into the
    // caller's vector and lasts only while that is unchanged.
    for (const RenderedRules::Line &line : lines) {
        if (matches(line, device)) {
            return &line;
        }
    }
    return nullptr;
}

} // namespace VexaAdm
