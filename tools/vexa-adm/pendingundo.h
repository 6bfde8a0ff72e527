// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace VexaAdm {

// The switches made with "--confirm-within" that wait for a confirmation, kept in a file
// beside the device-control state, one line each:
//     device-control disabled 1767459030 pending
//     unlisted allow 1767459030 undone
// what was switched, the value an undo puts back, the deadline (seconds since the epoch)
// and whether the switch still waits ("pending") or was undone when its time ran out
// ("undone", kept until a confirmation comes too late and is told so). At most one line for
// each switch; no file when none waits.
class PendingUndo
{
public:
    enum class Switch {
        DeviceControl,
        Unlisted,
    };

    struct Entry
    {
        Switch what = Switch::DeviceControl;
        // "enabled" or "disabled" for device control, an UnlistedPolicy word for unlisted.
        std::string restore;
        std::int64_t deadline = 0;
        bool undone = false;

        bool operator==(const Entry &other) const
        {
            return what == other.what && restore == other.restore && deadline == other.deadline && undone == other.undone;
        }
    };

    // "device-control" or "unlisted", as in the file and in messages.
    static const char *word(Switch what);

    // Throws std::runtime_error naming the file when it exists but cannot be read or holds
    // anything but lines as above.
    static std::vector<Entry> read();
    // Atomic; an empty list removes the file. Throws std::runtime_error naming the file.
    static void write(const std::vector<Entry> &entries);

    static std::optional<Entry> find(const std::vector<Entry> &entries, Switch what);
    // Puts entry in the place of the line for its switch, or adds it.
    static void put(std::vector<Entry> *entries, const Entry &entry);
    static void remove(std::vector<Entry> *entries, Switch what);

    // Seconds since the epoch: deadlines are wall-clock times, so that a suspend or a
    // reboot in between does not stretch them.
    static std::int64_t now();
    // The longest a switch may wait for its confirmation, in seconds.
    static constexpr int MaxSeconds = 600;
};

} // namespace VexaAdm
