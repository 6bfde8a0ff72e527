// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "admpaths.h"
#include "admpaths_p.h"

namespace VexaAdm {

TestHook<AdmPaths> &Internal::activePaths()
{
    static TestHook<AdmPaths> paths(AdmPaths::system());
    return paths;
}

AdmPaths AdmPaths::system()
{
    AdmPaths paths;
    paths.stateFile = "/etc/vexa/device-control";
    paths.lockFile = "/etc/vexa/.vexa-adm.lock";
    // Before 50-udev-default.rules and every other file that assigns owners, groups, modes.
    paths.resetRulesFile = "/etc/udev/rules.d/00-vexa-dcc-reset.rules";
    paths.rulesFile = "/etc/udev/rules.d/60-vexa-dcc.rules";
    // After 70-uaccess.rules and 71-seat.rules, before 73-seat-late.rules.
    paths.lateRulesFile = "/etc/udev/rules.d/72-vexa-dcc-late.rules";
    // After 60-vexa-dcc.rules and 60-persistent-storage.rules, before the late file.
    paths.unlistedRulesFile = "/etc/udev/rules.d/61-vexa-dcc-unlisted.rules";
    paths.unlistedFile = "/etc/vexa/unlisted-devices";
    paths.pendingUndoFile = "/etc/vexa/pending-undo";
    paths.reportFile = "/etc/vexa/last-commit.json";
    paths.udevControlSocket = "/run/udev/control";
    paths.udevadm = "/usr/bin/udevadm";
    paths.sysfs = "/sys";
    return paths;
}

const AdmPaths &AdmPaths::current()
{
    return Internal::activePaths().get();
}

} // namespace VexaAdm
