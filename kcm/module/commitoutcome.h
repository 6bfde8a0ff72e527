// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// What the helper's reply to an apply tells about the machine: how many connected devices the
// change reached, whether udev is running, and which connected devices of the graphical seat
// the records take; in the words the module shows.
class CommitOutcome
{
public:
    // Takes its keys out of the reply's data, so that what remains are the warnings.
    static CommitOutcome take(QVariantMap &data);

    // "Changes applied successfully", with the count of connected devices reached when the
    // reply has it.
    QString successText() const;

    bool udevNotRunning() const;
    static QString udevNotRunningText();

    // The warning naming the seat's devices, one a line; empty when the seat keeps them all.
    QString seatWarning() const;

private:
    struct SeatDevice
    {
        QString node;
        QString role;
        QString device;
        QString rule;
    };

    std::optional<int> m_reached;
    bool m_udevNotRunning = false;
    QList<SeatDevice> m_seat;
};
