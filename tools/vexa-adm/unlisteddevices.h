// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <common/result.h>

#include <vexa/connecteddevice.h>
#include <vexa/dev.h>
#include <vexa/devicematcher.h>

#include <string>
#include <vector>

namespace VexaAdm {

// The storage and USB devices connected now that the setting for unlisted devices can keep
// out, and the records that would keep each of them in.
class UnlistedDevices
{
public:
    struct Interface
    {
        std::string sysname; // e.g. 1-1:1.0
        std::string interfaceClass; // two hex digits, as sysfs has it
        std::string authorized; // "1", "0", or empty when sysfs has no such file
    };

    // A device with a node, as UdevDevices lists it, with what else the decision needs.
    struct Candidate
    {
        VEXA::ConnectedDevice device;
        std::vector<Interface> interfaces; // of a USB device
        // Its node now.
        std::string group;
        unsigned int mode = 0;
    };

    struct Device
    {
        std::string kind; // "storage" or "usb"
        std::string syspath;
        std::string node;
        std::string vendor;
        std::string model;
        std::string serial;
        std::string vendorId;
        std::string modelId;
        std::string group; // of its node now
        unsigned int mode = 0;
        bool keptOut = false; // udev keeps it out now
        std::vector<Interface> interfaces; // of a USB device, or of the one a disk sits on
        std::vector<std::string> expressions; // that match this one device
        std::string problem; // when no expressions identify it on their own
    };

    // The block disks and USB devices of those listed (VEXA::UdevDevices), with their USB
    // interfaces and nodes as sysfs and /dev have them now.
    static std::vector<Candidate> candidates(const std::vector<VEXA::ConnectedDevice> &devices);
    // The same from a listing of its own; fails when libudev cannot be used.
    static Tools::Result<std::vector<Candidate>> candidates();

    // The removable block disks and the USB devices with an interface that would be
    // de-authorised, that no line of the matcher takes. A disk on a USB device comes once, as storage,
    // with the USB device's interfaces. Pure.
    static std::vector<Device> unlisted(const VEXA::DeviceMatcher &matcher, const std::vector<Candidate> &candidates);

    // The record that keeps the device in: a name from vendor and model (made unique among
    // taken), its expressions, owner root, the group and mode its node has now.
    static VEXA::Dev record(const Device &device, const std::vector<std::string> &taken);

    // Whether a block device counts as removable storage, and whether a USB interface class is
    // one that is never kept out.
    static bool removableStorage(const VEXA::ConnectedDevice &device);
    static bool keptInterfaceClass(const std::string &interfaceClass);
};

} // namespace VexaAdm
