// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

namespace VexaAdm {

// The exit codes of vexa-adm, in one place for the tool, its tests and the check of its
// manual page (tests/data/manpages.sh reads the "static constexpr int Name = number;" lines).
// Plain ints: every command returns one, and a test compares and prints them as numbers.
class ExitCodes
{
public:
    static constexpr int Success = 0;
    // "state": device control is off.
    static constexpr int Off = 1;
    // "status": a device's node does not have what the rules give it.
    static constexpr int Drifts = 1;
    // "match": no stored record would take the device.
    static constexpr int NoRecord = 1;
    // "commit": the rules were applied, but some records could not be written safely and
    // were left out; each is named on standard error.
    static constexpr int RecordsSkipped = 2;
    // The device database or the state could not be read; the rules files are unchanged.
    static constexpr int ReadFailed = 3;
    // The state or a rules file could not be written.
    static constexpr int WriteFailed = 4;
    // The rules were written but udevd could not be told to reload them.
    static constexpr int ReloadFailed = 5;
    // The rules were reloaded, but connected devices could not all be sent a change
    // event, or udev did not finish handling them in time.
    static constexpr int TriggerFailed = 6;
    // "apply": the machine already holds the document; nothing was written or reloaded.
    static constexpr int Unchanged = 7;
    // A record or a policy document was refused (a check of the database, a name taken or
    // missing, a document that is not one); nothing was written.
    static constexpr int Refused = 8;
    // "apply": the document is of a newer format version; nothing was written.
    static constexpr int NewerFormat = 9;
    // "confirm": the time for the confirmation had run out and the switch was undone.
    static constexpr int Undone = 10;
    // "confirm", "revert": no switch waits for a confirmation.
    static constexpr int NotPending = 11;
    static constexpr int Usage = 64; // EX_USAGE
    // A command that writes root's files, run by another user; nothing was changed.
    static constexpr int NotPermitted = 77; // EX_NOPERM
};

} // namespace VexaAdm
