// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <common/result.h>

#include <string>

namespace VexaAdm {

// Tells a running udevd to read its rules again.
class UdevReloader
{
public:
    // udevd listens on its control socket while it runs.
    static bool udevdRunning();

    // Runs "udevadm control --reload" directly (no shell) with a fixed environment and
    // waits for it. Fails, saying why, when it could not run or failed.
    static Tools::Result<> reload();
};

} // namespace VexaAdm
