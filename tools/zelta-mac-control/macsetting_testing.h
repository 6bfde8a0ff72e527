// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <string>

// Test seam: only tests include this header. An empty path restores /etc/zelta/mac-control.
namespace ZeltaMacControl {
namespace MacSettingTesting {
void setSettingFile(const std::string &path);
} // namespace MacSettingTesting
} // namespace ZeltaMacControl
