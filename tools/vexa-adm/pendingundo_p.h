// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <testhook.h>

#include <cstdint>
#include <functional>

namespace VexaAdm {
namespace Internal {

// The clock of deadlines (empty: the system's); only the test seam (pendingundo_testing.cpp,
// not part of the tool) sets it.
TestHook<std::function<std::int64_t()>> &pendingUndoClock();
// What starts the process that undoes a switch at its deadline (empty: the detached
// process of UndoCommand); true when it started. Only the test seam sets it.
TestHook<std::function<bool()>> &undoWatcherStarter();

} // namespace Internal
} // namespace VexaAdm
