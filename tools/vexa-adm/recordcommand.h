// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace VexaAdm {

// "vexa-adm device ..." and "vexa-adm rule ...": list, show, add, update and remove records
// through the device-access library, with the checks and locks the helper's changes have,
// then a commit as the helper runs one.
class RecordCommand
{
public:
    // args start with "device" or "rule"; exit codes are AdmCommand's.
    static int run(const std::vector<std::string> &args, bool privileged, std::ostream &out, std::ostream &err);

    static std::string usage(bool devices);
};

} // namespace VexaAdm
