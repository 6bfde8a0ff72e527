// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

namespace QuorAdmin {

// The system's security mode, read from its root-owned setting /etc/zelta/security-mode
// (a decimal number, optionally followed by a newline). Mode 2 means mandatory access
// control is available on this system. A missing, unreadable or garbled setting gives 0:
// MAC is then treated as not available.
class Mode
{
public:
    static int getCurrentMode();
};

} // namespace QuorAdmin
