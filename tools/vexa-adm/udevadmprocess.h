// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <common/result.h>

#include <string>
#include <vector>

namespace VexaAdm {

// One run of udevadm as root: started directly (no shell) with a fixed environment, standard
// input from /dev/null and its output on our standard error, where the helper picks it up.
class UdevadmProcess
{
public:
    // Runs AdmPaths::current().udevadm with the given arguments and waits at most
    // timeoutMilliseconds; a run that takes longer is killed. Fails, saying why, when it
    // could not run, did not finish in time or exited non-zero.
    static Tools::Result<> run(const std::vector<std::string> &arguments, int timeoutMilliseconds);
};

} // namespace VexaAdm
