// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <string>

// Test seam: only tests include this header and link devicerules_quoradmin_testing, which defines it. An empty path restores the fixed setting file.
namespace QuorAdmin {
namespace ModeTesting {
void setModeFile(const std::string &path);
} // namespace ModeTesting
} // namespace QuorAdmin
