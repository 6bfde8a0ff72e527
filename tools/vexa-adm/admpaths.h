// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <string>

namespace VexaAdm {

// Every file the tool reads, writes or runs. Fixed: the tool runs as root, so nothing in
// its environment or arguments may move them; only tests replace them (admpaths_testing.h).
class AdmPaths
{
public:
    std::string stateFile; // device control on or off, beside the device database
    std::string lockFile; // serialises commits and switches
    std::string resetRulesFile; // UdevRulesRenderer::resetRules(), read before all others
    std::string rulesFile; // the rendered rules
    std::string lateRulesFile; // the late rules (UdevRulesRenderer::lateRules())
    std::string unlistedFile; // what devices no record lists get (UnlistedPolicy)
    std::string pendingUndoFile; // switches waiting for their confirmation (PendingUndo)
    std::string unlistedRulesFile; // UnlistedRules::render(), between the main and late files
    std::string reportFile; // what the last commit wrote, for "status"
    std::string udevControlSocket; // present while udevd runs
    std::string udevadm;
    std::string sysfs; // where the connected devices are listed

    static const AdmPaths &current();
    static AdmPaths system();
};

} // namespace VexaAdm
