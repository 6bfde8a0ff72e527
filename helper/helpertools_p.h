// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <testhook.h>

#include <QString>

namespace HelperToolsInternal {
// Where the tools are and how long a run may take. Empty paths and a non-positive limit, the
// defaults, are the compiled-in constants; only helpertools_testing.cpp, which the helper
// program never contains, changes them.
struct Overrides
{
    QString adminTool;
    QString macTool;
    int timeoutMs = 0;
};
TestHook<Overrides> &overrides();
} // namespace HelperToolsInternal
