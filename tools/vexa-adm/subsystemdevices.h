// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <optional>
#include <string>
#include <vector>

namespace VexaAdm {

// The connected devices of some subsystems, as sysfs lists them: a bus's under
// bus/<name>/devices, a class's under class/<name>, each a link to its directory under
// devices/.
class SubsystemDevices
{
public:
    // The device directories (links resolved) of every device whose subsystem matches one
    // of the patterns (fnmatch), in byte order and each once. Nothing when sysfs cannot be
    // read, or lists a device whose directory is not under its devices/: the caller cannot
    // then know which devices these are.
    static std::optional<std::vector<std::string>> find(const std::vector<std::string> &patterns);
};

} // namespace VexaAdm
