// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "mode_testing.h"
#include "mode_p.h"

void QuorAdmin::ModeTesting::setModeFile(const std::string &path)
{
    Internal::modeFileOverride().set(path);
}
