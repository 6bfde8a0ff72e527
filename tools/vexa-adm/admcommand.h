// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "exitcodes.h"
#include "unlistedpolicy.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace VexaAdm {

// The command line of vexa-adm: "state", "state enable|disable", "commit", "status"; the
// record commands ("device", "rule") and the policy document ("export", "apply") have
// classes of their own. Its exit codes (ExitCodes) are named as its members:
// AdmCommand::Success.
class AdmCommand : public ExitCodes
{
public:
    // args are the words after the program name; privileged tells whether the caller is root.
    static int run(const std::vector<std::string> &args, bool privileged, std::ostream &out, std::ostream &err);

    static std::string usage();

    // Applies the database to udev as "commit" does (switching device control first when
    // switchTo is given, as "state enable|disable" do, and the setting for unlisted devices
    // when unlistedTo is), under the lock of commits and switches; then says what the
    // summary asks for.
    enum class Summary {
        SeatWarning, // the connected devices of the graphical seat that records take, on err
        Json, // that, what udev did and the devices reached, with what the commit wrote on
        // out, as one document on out (CommitSummary::finish())
        Nothing, // for a commit that changes no record and switches nothing that takes one
    };
    static int commitLocked(std::ostream &out,
        std::ostream &err,
        const std::optional<bool> &switchTo = std::nullopt,
        const std::optional<UnlistedPolicy::Value> &unlistedTo = std::nullopt,
        Summary summary = Summary::SeatWarning);

    // Runs what under the lock of commits and switches and returns its exit code; a lock
    // that cannot be taken is said on err and gives WriteFailed.
    static int withLock(std::ostream &err, const std::function<int()> &what);
    // commitLocked's commit for a caller inside withLock. A switch made here leaves a
    // waiting undo of it in place (UndoCommand).
    static int commitHoldingLock(std::ostream &out,
        std::ostream &err,
        const std::optional<bool> &switchTo = std::nullopt,
        const std::optional<UnlistedPolicy::Value> &unlistedTo = std::nullopt,
        Summary summary = Summary::SeatWarning);
};

} // namespace VexaAdm
