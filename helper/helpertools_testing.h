// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QString>

// Test seam: points HelperTools at fake tools and shortens its time limit.
// Only tests call these functions and link devicerules_helper_testing, which defines
// them; the helper program does not contain them.
namespace HelperToolsTesting {
void setToolPaths(const QString &admin, const QString &mac);
void setToolTimeoutMs(int ms);
void reset();
} // namespace HelperToolsTesting
