// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <string>

namespace VexaStorageCheck {

// Whether the storage daemon may act on a block device for a user, as device control in
// force says: asked by the polkit rule for every udisks action that names a device. A device
// is controlled when udev's record of its last event carries the tag the rendered lines give
// (UdevRulesRenderer::ControlledTag); the user may then have it only if its node's owner,
// group and mode let the user read and write it (StorageAccess). The same holds for what
// the device sits on: the disk of a partition, the devices under a mapped one (an unlocked
// encrypted volume) and the device that holds a loop device's backing file. Reads only
// what is in force (the device-control state, udev's database, sysfs, the nodes), never the
// device database, and all of it at fixed paths.
class StorageCheck
{
public:
    enum class Verdict {
        Uncontrolled, // nothing of device control applies: the daemon's own policy decides
        Allowed, // controlled, and every controlled node lets the user read and write
        Refused,
        Failed, // no answer could be had; the rule refuses then too
    };

    struct Answer
    {
        Verdict verdict = Verdict::Failed;
        std::string reason; // for Refused and Failed
    };

    static Answer check(const std::string &user, const std::string &device);

    // The one line the program prints for the rule: "uncontrolled", "allowed",
    // "refused: <reason>" or "failed: <reason>".
    static std::string line(const Answer &answer);

    // A device whose udev record holds this property with this value is refused to everyone
    // the rule asks about, whatever its node says: for devices that udev lines keep out
    // without a record of their own.
    static const char *const RefuseProperty;
    static const char *const RefuseValue;
};

} // namespace VexaStorageCheck
