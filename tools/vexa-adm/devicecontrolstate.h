// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

namespace VexaAdm {

// Whether device control is on, kept in a one-line file beside the device database
// ("enabled" or "disabled"). A missing file means off.
class DeviceControlState
{
public:
    // Throws std::runtime_error naming the file when it exists but cannot be read or holds
    // anything else.
    static bool read();
    // Atomic; throws std::runtime_error naming the file.
    static void write(bool enabled);
};

} // namespace VexaAdm
