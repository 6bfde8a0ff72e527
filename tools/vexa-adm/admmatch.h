// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <iosfwd>
#include <string>

namespace VexaAdm {

// "vexa-adm match DEVICE": which stored record and rule would take one connected device, and
// what it would get, before any commit. Reads only what any user may read: the state, the
// device database, sysfs, udev's database and the device node.
class AdmMatch
{
public:
    // device is a node under /dev or a device under /sys. Returns the exit code: 0 a record
    // takes it, 1 none does, 3 the database, the state or the device could not be read.
    static int run(const std::string &device, bool json, std::ostream &out, std::ostream &err);
};

} // namespace VexaAdm
