// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "commitreport.h"
#include "connecteddevice.h"
#include "renderedrules.h"
#include "unlisteddevices.h"
#include "unlistedpolicy.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace VexaAdm {

// "vexa-adm status": what is in force now. Reads only what any user may read: the state, the
// rules file, the last commit's report, sysfs, udev's database and the device nodes.
class AdmStatus
{
public:
    struct Access
    {
        std::string owner;
        std::string group;
        std::string mode; // four octal digits
    };

    struct Device
    {
        std::string subsystem;
        std::string node;
        std::string name;
        std::string syspath;
        // The line that controls it now; empty device when none does.
        std::string device;
        std::string rule;
        int line = 0;
        Access expected; // what the line gives it (empty when no line controls it)
        std::optional<Access> actual; // what its node has; nothing when the node is missing
        // What udev recorded at the device's last event.
        std::string markedDevice;
        std::string markedRule;
        // Why it is not as the rules want it: "owner", "group", "mode", "node", "event".
        std::vector<std::string> drift;
        // For a block device with a node: whom the storage daemon serves (StorageAccess).
        std::string mayMount;
    };

    struct Result
    {
        bool deviceControl = false;
        std::string rulesFile;
        int lines = 0;
        std::optional<CommitReport> lastCommit;
        std::string lastCommitProblem;
        std::vector<Device> devices;
        UnlistedPolicy::Value unlistedPolicy = UnlistedPolicy::Allow;
        // Storage and USB devices connected now that no line matches, and what they got.
        std::vector<UnlistedDevices::Device> unlisted;
        bool drifting() const;
    };

    // Every device node a line matches, or that udev still records as controlled.
    static std::vector<Device> compare(const std::vector<RenderedRules::Line> &lines, const std::vector<ConnectedDevice> &devices);

    // The whole command; returns the exit code (0 nothing drifts, 1 something does, 3 what
    // is in force could not be read).
    static int run(bool json, std::ostream &out, std::ostream &err);

    static void printText(const Result &result, std::ostream &out);
    // The part of printText on the storage daemon; nothing without a controlled block device.
    static void printStorage(const Result &result, std::ostream &out);
    // The unlisted devices connected now, after the rest.
    static void printUnlisted(const Result &result, std::ostream &out);
    static void printJson(const Result &result, std::ostream &out);
};

} // namespace VexaAdm
