// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace VexaAdm {

// "vexa-adm export [FILE]" and "vexa-adm apply FILE [--dry-run] [--json]": the whole policy
// of the machine as one document (PolicyDocument), and a machine made to hold exactly one,
// all or nothing, with nothing written when nothing differs.
class PolicyCommand
{
public:
    // args start with "export" or "apply"; exit codes are AdmCommand's.
    static int run(const std::vector<std::string> &args, bool privileged, std::ostream &out, std::ostream &err);
};

} // namespace VexaAdm
