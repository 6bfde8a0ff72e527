// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <string>

namespace VEXA {
namespace Internal {

// Where both databases live. A constant in production; only the test seam moves it
// (databasedirectory_testing.h).
class DatabaseDirectory
{
public:
    static const char *const System;

    static std::string current();
};

} // namespace Internal
} // namespace VEXA
