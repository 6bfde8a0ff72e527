// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <testhook.h>

#include <string>

namespace ZeltaMacControl {
namespace Internal {

// Empty: the fixed system setting file. Only the test seam (macsetting_testing.cpp, not
// part of the tool) sets it.
TestHook<std::string> &overridePath();

} // namespace Internal
} // namespace ZeltaMacControl
