// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <common/result.h>

#include <string>

namespace ZeltaMacControl {

// Whether mandatory access control is on, kept in the root-owned file /etc/zelta/mac-control
// as the line "enabled=1" or "enabled=0" (comment lines start with '#').
class MacSetting
{
public:
    static std::string path();

    // Whether it is enabled; false when there is no setting file. Fails, saying why, when the
    // file exists but cannot be read or says nothing we understand.
    static Tools::Result<bool> read();

    // Replaces the file atomically (0644, fsynced, renamed over the old one); fails, saying
    // why, when it cannot.
    static Tools::Result<> write(bool enabled);
};

} // namespace ZeltaMacControl
