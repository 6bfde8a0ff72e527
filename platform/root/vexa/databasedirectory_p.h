// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <testhook.h>

#include <string>

namespace VEXA {
namespace Internal {

// Empty, the default: DatabaseDirectory::System. Only databasedirectory_testing.cpp, which no
// installed binary contains, sets it.
TestHook<std::string> &databaseDirectoryOverride();

} // namespace Internal
} // namespace VEXA
