// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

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

    // From the renderer's text "<record>: <reason>", in which names never hold a bare quote.
    static Skipped skippedFromText(const std::string &text);

    // The current time in the form of committedAt.
    static std::string now();

    // Throws std::runtime_error naming the file.
    void write() const;
    // false with *problem set when there is none yet or it cannot be read.
    bool read(std::string *problem);
};

} // namespace VexaAdm
