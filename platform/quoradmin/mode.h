// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

namespace QuorAdmin {

// The system's security mode, read from its root-owned setting. Mode 2 means mandatory
// access control is available on this system.
class Mode
{
public:
    static int getCurrentMode();
};

} // namespace QuorAdmin
