// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "unlisteddevices.h"
#include "unlistedpolicy.h"

#include <nlohmann/json.hpp>

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace VexaAdm {

// "vexa-adm unlisted": shows or switches what devices that no record lists get, lists those
// connected now, and creates records that keep them in.
class UnlistedCommand
{
public:
    static int run(const std::vector<std::string> &args, bool privileged, std::ostream &out, std::ostream &err);
    static std::string usage();

    // The setting in words, as status shows it.
    static std::string describe(UnlistedPolicy::Value policy);
    // A table of the devices, with what each gets now; policy, when given, is the setting in
    // force, which a device not kept out yet gets at its next event.
    static void printDevices(const std::vector<UnlistedDevices::Device> &devices, std::optional<UnlistedPolicy::Value> policy, std::ostream &out);
    // The same for scripts, each with the record --keep-connected would add.
    static nlohmann::json toJson(const std::vector<UnlistedDevices::Device> &devices);
};

} // namespace VexaAdm
