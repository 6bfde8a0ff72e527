// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "commitreport.h"
#include "unlisteddevices.h"
#include "unlistedpolicy.h"

#include <vexa/connecteddevice.h>
#include <vexa/devicematcher.h>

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
        // SeatDevices::roleName() of a device of the graphical seat; empty for any other.
        std::string seat;
    };

    // A device record with lines in force none of which takes a connected device.
    struct IdleRecord
    {
        std::string device;
        // The nodes its lines match that an earlier line takes; empty when none matches.
        std::vector<std::string> shadowedNodes;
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
        std::vector<IdleRecord> idleRecords;
        bool udevdRunning = true;
        bool drifting() const;
    };

    // What the device's node has now; nothing when it has none, or the node is not its own.
    static std::optional<Access> nodeAccess(const VEXA::ConnectedDevice &device);
    // Four octal digits.
    static std::string modeText(unsigned int mode);
    // "owner:group 0640".
    static std::string accessText(const Access &access);

    // Every device node a line takes, or that udev still records as controlled; decisions[i]
    // is the matcher's for devices[i].
    static std::vector<Device> compare(const std::vector<VEXA::ConnectedDevice> &devices, const std::vector<VEXA::DeviceMatcher::Decision> &decisions);

    // The device records of the lines that take none of the devices.
    static std::vector<IdleRecord> idleRecords(
        const VEXA::DeviceMatcher &matcher, const std::vector<VEXA::ConnectedDevice> &devices, const std::vector<VEXA::DeviceMatcher::Decision> &decisions);

    // The whole command; returns the exit code (0 nothing drifts, 1 something does, 3 what
    // is in force could not be read).
    static int run(bool json, std::ostream &out, std::ostream &err);

    static void printText(const Result &result, std::ostream &out);
    // The part of printText on the storage daemon; nothing without a controlled block device.
    static void printStorage(const Result &result, std::ostream &out);
    // The unlisted devices connected now, after the rest.
    static void printUnlisted(const Result &result, std::ostream &out);
    static void printJson(const Result &result, std::ostream &out);

private:
    static void printUdevdText(const Result &result, std::ostream &out);
    static void printDevicesText(const Result &result, std::ostream &out);
    static void printSeatText(const Result &result, std::ostream &out);
    static void printIdleText(const Result &result, std::ostream &out);
};

} // namespace VexaAdm
