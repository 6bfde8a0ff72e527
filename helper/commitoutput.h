// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <KAuth/ActionReply>

#include <QByteArray>
#include <QString>

#include <optional>

// What the administration tool's commit said although it succeeded, read from its
// outputs: the summary document of "--json" on standard output, anything else there as a
// notice, and its standard error as problems.
class CommitOutput
{
public:
    // Output that is not the summary document is taken whole as the notices.
    static CommitOutput read(const QByteArray &standardOutput, const QByteArray &standardError);

    // Adds what there is under Protocol::CommitNotices, CommitProblems, SeatDevices,
    // CommitReached and UdevNotRunning; nothing for what is empty or unknown.
    void addTo(KAuth::ActionReply &reply) const;

    QString notices;
    QString problems;
    QString seatDevices; // the JSON list, compact; empty when the seat keeps its devices
    std::optional<int> reached;
    bool udevNotRunning = false;
};
