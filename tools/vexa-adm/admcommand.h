// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "unlistedpolicy.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace VexaAdm {

// The command line of vexa-adm: "state", "state enable|disable", "commit", "status"; the
// record commands ("device", "rule") and the policy document ("export", "apply") have
// classes of their own.
class AdmCommand
{
public:
    enum ExitCode {
        Success = 0,
        // "state": device control is off.
        Off = 1,
        // "commit": the rules were applied, but some records could not be written safely and
        // were left out; each is named on standard error.
        RecordsSkipped = 2,
        // The device database or the state could not be read; the rules files are unchanged.
        ReadFailed = 3,
        // The state or a rules file could not be written.
        WriteFailed = 4,
        // The rules were written but udevd could not be told to reload them.
        ReloadFailed = 5,
        // The rules were reloaded, but connected devices could not all be sent a change
        // event, or udev did not finish handling them in time.
        TriggerFailed = 6,
        // "apply": the machine already holds the document; nothing was written or reloaded.
        Unchanged = 7,
        // A record or a policy document was refused (a check of the database, a name taken or
        // missing, a document that is not one); nothing was written.
        Refused = 8,
        // "apply": the document is of a newer format version; nothing was written.
        NewerFormat = 9,
        // "confirm": the time for the confirmation had run out and the switch was undone.
        Undone = 10,
        // "confirm", "revert": no switch waits for a confirmation.
        NotPending = 11,
        Usage = 64, // EX_USAGE
        // A command that writes root's files, run by another user; nothing was changed.
        NotPermitted = 77, // EX_NOPERM
    };

    // args are the words after the program name; privileged tells whether the caller is root.
    static int run(const std::vector<std::string> &args, bool privileged, std::ostream &out, std::ostream &err);

    static std::string usage();

    // Applies the database to udev as "commit" does (switching device control first when
    // switchTo is given, as "state enable|disable" do, and the setting for unlisted devices
    // when unlistedTo is), under the lock of commits and switches.
    static int commitLocked(std::ostream &out,
        std::ostream &err,
        const std::optional<bool> &switchTo = std::nullopt,
        const std::optional<UnlistedPolicy::Value> &unlistedTo = std::nullopt);

    // Runs what under the lock of commits and switches and returns its exit code; a lock
    // that cannot be taken is said on err and gives WriteFailed.
    static int withLock(std::ostream &err, const std::function<int()> &what);
    // commitLocked's commit for a caller inside withLock. A switch made here leaves a
    // waiting undo of it in place (UndoCommand).
    static int commitHoldingLock(std::ostream &out,
        std::ostream &err,
        const std::optional<bool> &switchTo = std::nullopt,
        const std::optional<UnlistedPolicy::Value> &unlistedTo = std::nullopt);
};

} // namespace VexaAdm
