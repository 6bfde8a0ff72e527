// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <common/result.h>

#include <string>
#include <vector>

namespace VexaAdm {

// What the last commit wrote, kept beside the device database (world-readable, replaced
// atomically) so that "vexa-adm status" can tell an ordinary user what is in force.
class CommitReport
{
public:
    struct Skipped
    {
        std::string record; // e.g. device "x", rule "y" (names shown printable)
        std::string reason;
    };

    std::string committedAt; // UTC, ISO 8601
    bool deviceControl = false;
    int lines = 0;
    std::vector<Skipped> skipped;
    // Whether udev reloaded these rules and the connected devices were sent them. False
    // from before the rules files are replaced until that is done, so that a later commit
    // that finds the files as they should be still reloads after a crash or a failed reload.
    bool udevApplied = false;

    // The same lines, state and skipped records (the time and udevApplied aside).
    bool sameOutcome(const CommitReport &other) const;

    // From the renderer's text "<record>: <reason>", in which names never hold a bare quote.
    static Skipped skippedFromText(const std::string &text);

    // The current time in the form of committedAt.
    static std::string now();

    // Throws std::runtime_error naming the file.
    void write() const;
    // The last commit's; fails, saying why, when there is none yet or it cannot be read.
    static Tools::Result<CommitReport> read();
};

} // namespace VexaAdm
