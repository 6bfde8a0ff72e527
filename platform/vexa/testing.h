// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <string>

// Test seam: only tests include this header. Production code always uses the fixed
// database directory; nothing in the environment or on a command line can move it.
namespace VEXA {
namespace Testing {

// Point both databases (and the lock and state files beside them) at another directory.
void setDatabaseDirectory(const std::string &directory);
// Back to the fixed system directory.
void resetDatabaseDirectory();

} // namespace Testing
} // namespace VEXA
