// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "pendingundo.h"
#include "unlistedpolicy.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace VexaAdm {

// Switches that undo themselves unless confirmed in time: "state enable --confirm-within N",
// "unlisted storage|usb --confirm-within N", their "confirm" and "revert", and
// "undo-pending". The undo waits in PendingUndo's file and is done by a detached process
// that sleeps until the deadline, by the next privileged run of the tool after it, or at
// boot ("undo-pending --all"), whichever comes first; none of them needs the session or the
// helper that asked for the switch.
class UndoCommand
{
public:
    // "state enable --confirm-within N", "state confirm", "state revert", "undo-pending ...".
    static bool handles(const std::vector<std::string> &args);
    static int run(const std::vector<std::string> &args, bool privileged, std::ostream &out, std::ostream &err);

    // N of "--confirm-within N": whole seconds, 1 to PendingUndo::MaxSeconds.
    static std::optional<int> parseSeconds(const std::string &text);

    // Switches what to value (the word of "state" or "unlisted") and leaves the undo to the
    // value before waiting for a confirmation for at least seconds.
    static int switchWithUndo(PendingUndo::Switch what, const std::string &value, int seconds, std::ostream &out, std::ostream &err);
    // Exit Success when the switch was still waiting (it stays), AdmCommand::Undone when its
    // time had run out and it was undone, AdmCommand::NotPending when none waits.
    static int confirm(PendingUndo::Switch what, std::ostream &out, std::ostream &err);
    // Undoes the waiting switch now; Success also when its time had run out and it was
    // undone already, AdmCommand::NotPending when none waits.
    static int revert(PendingUndo::Switch what, std::ostream &out, std::ostream &err);

    // Run first by every privileged command: the switches whose time ran out while nothing
    // undid them (the detached process killed, the machine suspended) are undone now.
    static void completeOverdue(std::ostream &err);
    // A switch made without "--confirm-within" takes the place of a waiting one: its undo
    // is dropped. For AdmCommand::commitLocked, which holds the lock.
    static void replacedBySwitch(const std::optional<bool> &switchTo, const std::optional<UnlistedPolicy::Value> &unlistedTo);

    static std::string usage();
};

} // namespace VexaAdm
