// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <string>

namespace ZeltaMacControl {

// Whether mandatory access control is on, kept in the root-owned file /etc/zelta/mac-control
// as the line "enabled=1" or "enabled=0" (comment lines start with '#').
class MacSetting
{
public:
    enum class State {
        Off, // also: no setting file
        On,
        Garbled, // the file exists but cannot be read or says nothing we understand
    };

    static std::string path();

    // problem receives why a Garbled state was returned.
    static State read(std::string *problem);

    // Replaces the file atomically (0644, fsynced, renamed over the old one). Returns an
    // empty string on success, otherwise the reason it failed.
    static std::string write(bool enabled);
};

} // namespace ZeltaMacControl
