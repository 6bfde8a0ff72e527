// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <string>

namespace VEXA {
namespace Internal {

// Where both databases live. A constant in production; only the test seam moves it.
class DatabaseDirectory
{
public:
    static const char *const System;

    static std::string current();
    static void set(const std::string &directory);
    static void reset();
};

} // namespace Internal
} // namespace VEXA
