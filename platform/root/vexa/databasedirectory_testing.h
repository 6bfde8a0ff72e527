// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <string>

// Test seam: only tests include this header and link devicerules_vexa_testing, which defines it.
// Production code always uses the fixed database directory; nothing in the environment or
// on a command line can move it.
namespace VEXA {
namespace DatabaseDirectoryTesting {

// Point both databases (and the lock and state files beside them) at another directory.
void setDirectory(const std::string &directory);
// Back to the fixed system directory.
void resetDirectory();

} // namespace DatabaseDirectoryTesting
} // namespace VEXA
