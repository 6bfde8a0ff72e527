// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ZeltaMacControl {

// The command line of zelta-mac-control:
//   is-enabled   exit 0 when mandatory access control is on, 1 when it is off
//   enable       switch it on (root only)
//   disable      switch it off (root only)
class MacCommand
{
public:
    enum ExitCode {
        Success = 0,
        Off = 1,
        Failure = 1,
        Usage = 64, // EX_USAGE
        NotPermitted = 77, // EX_NOPERM
    };

    // arguments excludes the program name; privileged tells whether the caller is root.
    static int run(const std::vector<std::string> &arguments, bool privileged, std::ostream &out, std::ostream &err);
};

} // namespace ZeltaMacControl
