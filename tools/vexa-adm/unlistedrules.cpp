// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "unlistedrules.h"

#include <vexa/udevform.h>

namespace VexaAdm {

using VEXA::UdevForm;

const char *const UnlistedRules::PolicyProperty = "VEXA_UNLISTED";
const char *const UnlistedRules::KeptOutTag = "vexa-dcc-unlisted";
const char *const UnlistedRules::StorageRefuseProperty = "VEXA_STORAGE";
const char *const UnlistedRules::StorageRefuseValue = "refuse";
const char *const UnlistedRules::StorageParentSubsystems = "usb|mmc|firewire|thunderbolt";
const char *const UnlistedRules::StorageBuses = "usb|ieee1394|mmc|thunderbolt";
// Audio too: the seat's sound devices are never kept out, and a USB headset is one.
const char *const UnlistedRules::KeptInterfaceClasses = "01|03|09";

namespace {

const char *const End = "GOTO=\"vexa_dcc_unlisted_end\"";

std::string storageLines()
{
    const std::string unlisted = "SUBSYSTEM==\"block\", " + UdevForm::marker("!=") + ", ";
    const std::string toStorage = "GOTO=\"vexa_dcc_unlisted_storage\"\n";
    return unlisted + "SUBSYSTEMS==\"" + UnlistedRules::StorageParentSubsystems + "\", " + toStorage //
        + unlisted + "ENV{ID_BUS}==\"" + UnlistedRules::StorageBuses + "\", "
        + toStorage //
        // "1" on a disk of removable media; "removable" on a PCI or USB device behind a
        // port the firmware calls external, such as a Thunderbolt one.
        + unlisted + "ATTRS{removable}==\"1|removable\", " + toStorage //
        + "GOTO=\"vexa_dcc_unlisted_usb\"\n"
          "LABEL=\"vexa_dcc_unlisted_storage\"\n"
          // The marker makes the late line drop the seat's tags, and tags it for the reset.
          "OWNER:=\"root\", GROUP:=\"root\", MODE:=\"0600\", "
        + UdevForm::marker("=") + ", ENV{" + UnlistedRules::PolicyProperty + "}=\"storage\", ENV{" + UnlistedRules::StorageRefuseProperty + "}=\""
        + UnlistedRules::StorageRefuseValue + "\", ENV{UDISKS_IGNORE}=\"1\", " + End + "\n";
}

std::string usbLines()
{
    const std::string restore = "GOTO=\"vexa_dcc_unlisted_restore\"\n";
    return std::string("SUBSYSTEM!=\"usb\", ") + End + "\n" //
        + "ENV{DEVTYPE}!=\"usb_interface\", " + End + "\n" //
        + UdevForm::marker("==") + ", " + restore //
        + "ATTR{bInterfaceClass}==\"" + UnlistedRules::KeptInterfaceClasses + "\", "
        + restore
        // A line that matched the USB device itself lists its interfaces too: udev handles the
        // device's event before theirs, and its record names the line's device.
        + "IMPORT{parent}=\"" + UdevForm::DeviceProperty + "\"\n" //
        + "ENV{" + UdevForm::DeviceProperty + "}==\"?*\", ENV{" + UdevForm::DeviceProperty + "}=\"\", " + restore //
        + "ATTR{authorized}=\"0\", TAG+=\"" + UnlistedRules::KeptOutTag + "\", ENV{" + UnlistedRules::PolicyProperty + "}=\"usb\", " + End + "\n"
        + "LABEL=\"vexa_dcc_unlisted_restore\"\n";
}

} // namespace

std::string UnlistedRules::render(bool deviceControlOn, UnlistedPolicy::Value policy)
{
    std::string text = "# Written by vexa-adm commit. Do not edit: every commit replaces this file.\n"
                       "# Devices that no line of 60-vexa-dcc.rules matched.\n";
    const UnlistedPolicy::Value inForce = deviceControlOn ? policy : UnlistedPolicy::Allow;
    // The same text for every state that keeps nothing out, so that switching device control
    // alone does not send every block and USB device an event.
    text += std::string("# Unlisted devices: ") + UnlistedPolicy::word(inForce) + ".\n";
    text += std::string("ACTION==\"remove\", ") + End + "\n";
    if (inForce != UnlistedPolicy::Allow) {
        text += storageLines();
        text += "LABEL=\"vexa_dcc_unlisted_usb\"\n";
    }
    if (inForce == UnlistedPolicy::Usb) {
        text += usbLines();
    }
    // Always, so that switching back (or device control off) gives back what was taken.
    text += std::string("SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_interface\", TAG==\"") + KeptOutTag + "\", ATTR{authorized}==\"0\", ATTR{authorized}=\"1\"\n";
    text += "LABEL=\"vexa_dcc_unlisted_end\"\n";
    return text;
}

} // namespace VexaAdm
