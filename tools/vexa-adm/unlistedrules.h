// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "unlistedpolicy.h"

#include <string>

namespace VexaAdm {

// The rules file for devices that no line of the main file matched: it must sort after
// 60-vexa-dcc.rules and 60-persistent-storage.rules (which sets ID_BUS) and before
// 72-vexa-dcc-late.rules. Pure: reads only its arguments.
//
// Storage kept out: a block device below a USB, MMC/SD, FireWire or Thunderbolt device, on
// such a bus, removable itself or below a device behind an external port, gets root:root 0600, the marker of the main lines (so that the
// late line drops its seat tags and the reset gives it back at the first event after the
// setting changed), the storage check's refusal and udisks' ignore flag.
// USB kept out: every USB interface that is not a hub, HID or audio interface, of a device no
// line matched, is de-authorised, so that no driver binds to it; an interface that this did
// is authorised again at its first event at which it is no longer kept out, whatever the
// setting or the state.
class UnlistedRules
{
public:
    static std::string render(bool deviceControlOn, UnlistedPolicy::Value policy);

    // Set on every device these lines keep out: "storage" or "usb".
    static const char *const PolicyProperty;
    // Sticky tag of an interface these lines de-authorised, until it is removed.
    static const char *const KeptOutTag;
    // The storage daemon's refusal (vexa-storage-check's RefuseProperty and RefuseValue).
    static const char *const StorageRefuseProperty;
    static const char *const StorageRefuseValue;
    // The parents and buses that make a block device removable storage.
    static const char *const StorageParentSubsystems;
    static const char *const StorageBuses;
    // Interface classes never de-authorised: audio, HID, hub.
    static const char *const KeptInterfaceClasses;
};

} // namespace VexaAdm
