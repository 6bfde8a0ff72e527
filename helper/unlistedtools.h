// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <KAuth/ActionReply>

#include <QVariant>

// The requests on what devices that no record lists get, answered by running
// "vexa-adm unlisted" with fixed words (HelperTools::adminToolPath()).
class UnlistedTools
{
public:
    // The answers; a tool that failed gives a helper error with its error output.
    // A reply with Protocol::UnlistedDevices ("allow", "storage" or "usb").
    static KAuth::ActionReply readSetting();
    // A reply with Protocol::UnlistedConnected, the tool's JSON list as text.
    static KAuth::ActionReply listConnected();
    // Switches to value, first creating records for the connected devices whose sysfs paths
    // keep lists (a string list; absent or empty for none). Anything but one of the three
    // words, or a path outside /sys/devices, is refused before the tool runs. With
    // confirmWithin (seconds, an int; only for storage or usb) the tool undoes the switch
    // unless a confirmation comes in time (SwitchConfirmTools).
    static KAuth::ActionReply writeSetting(const QVariant &value, const QVariant &keep, const QVariant &confirmWithin = QVariant());

    UnlistedTools() = delete;
};
