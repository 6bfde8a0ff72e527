// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "macsetting_testing.h"
#include "macsetting_p.h"

namespace ZeltaMacControl {

void MacSettingTesting::setSettingFile(const std::string &path)
{
    Internal::overridePath().set(path);
}

} // namespace ZeltaMacControl
