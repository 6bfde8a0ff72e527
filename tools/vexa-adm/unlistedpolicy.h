// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <optional>
#include <string>

namespace VexaAdm {

// What device control does to devices that no enabled record's line matches, kept in a
// one-line file beside the device-control state ("allow", "storage" or "usb"). A missing
// file means allow, as before the setting existed.
class UnlistedPolicy
{
public:
    enum Value {
        Allow, // nothing: they connect as usual
        Storage, // removable storage kept out
        Usb, // removable storage and every USB interface but hubs, HID and audio kept out
    };

    static const char *word(Value value);
    // Nothing for any other word.
    static std::optional<Value> fromWord(const std::string &word);

    // Throws std::runtime_error naming the file when it exists but cannot be read or holds
    // anything else.
    static Value read();
    // Atomic; throws std::runtime_error naming the file.
    static void write(Value value);
};

} // namespace VexaAdm
