// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <testhook.h>

#include <string>

// Internal: the hook through which tests read another mode file. Empty, the default, is the
// fixed file; only mode_testing.cpp, which no installed binary contains, sets it.
namespace QuorAdmin {
namespace Internal {
TestHook<std::string> &modeFileOverride();
} // namespace Internal
} // namespace QuorAdmin
