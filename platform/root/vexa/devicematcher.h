// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "connecteddevice.h"
#include "dev.h"
#include "matchexpression.h"
#include "rule.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace VEXA {

// Decides, as udevd would, which line of the rendered rules takes a connected device and what
// the device then gets. One decision serves every question: which record takes this device
// (vexa-adm status and match), and which connected devices an edited record would take (the
// editors), asked of the records with the edited one in place of the stored one. Properties
// and tags are taken as udev recorded them at the device's last event.
class DeviceMatcher
{
public:
    // One line as udev reads it: the matches a device must pass, and what it gets from the
    // first line it passes (OWNER:= and the others refuse later assignments).
    struct Line
    {
        std::vector<MatchExpression> matches; // the device record's own, then its rule's
        std::string device;
        std::string rule; // empty when the device links none
        std::string owner;
        std::string group;
        int mode = 0;
        // The udev properties the line sets, in the order it sets them; empty for a line read
        // back from a rules file, which keeps only the names of its record and rule.
        std::vector<std::pair<std::string, std::string>> properties;
        int number = 0; // in the rules file, from 1; 0 for a line made from the records
    };

    struct Decision
    {
        const Line *line = nullptr; // the line that takes the device; null when none does
        std::vector<const Line *> alsoMatching; // later lines that match it, without effect
    };

    // What the lines of one record do with one connected device.
    enum class RecordKind {
        Device, // the lines of the device record of that name
        Rule, // the lines that link the rule of that name
    };
    struct Take
    {
        const ConnectedDevice *device = nullptr;
        Decision decision;
        // The record's line is the one that takes it; false when an earlier line of another
        // record takes it first.
        bool taken = false;
    };

    DeviceMatcher() = default;
    explicit DeviceMatcher(std::vector<Line> lines);

    // The lines the records give while device control is on, in the order of the rules file:
    // devices in name order, a device's rules in the order it links them, and nothing for a
    // disabled record or one the renderer leaves out.
    static DeviceMatcher fromRecords(const std::map<std::string, Dev *> &devices, const std::map<std::string, Rule *> &rules);

    // The stored records with an edited one in place of the one stored as storedName (added
    // when that is empty or not stored), for fromRecords(). Only pointers are copied.
    template<typename Record>
    static std::map<std::string, Record *> withEdited(std::map<std::string, Record *> stored, const std::string &storedName, Record *edited)
    {
        stored.erase(storedName);
        stored[edited->name()] = edited;
        return stored;
    }

    const std::vector<Line> &lines() const;

    Decision decide(const ConnectedDevice &device) const;

    // The connected devices that a line of the record matches, each with the whole decision.
    std::vector<Take> takes(RecordKind kind, const std::string &name, const std::vector<ConnectedDevice> &devices) const;

    static bool matches(const std::vector<MatchExpression> &matches, const ConnectedDevice &device);

    // One value against a udev pattern: "a|b" alternatives, each a glob or a plain string.
    static bool matchesPattern(const std::string &pattern, const std::string &value);

private:
    std::vector<Line> m_lines;
};

} // namespace VEXA
