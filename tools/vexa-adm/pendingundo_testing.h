// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <cstdint>
#include <functional>

// Test seam: only tests include this header; the tool itself always uses the system clock
// and starts its detached undo process.
namespace VexaAdm {
namespace PendingUndoTesting {

// Deadlines are set and compared with this clock (seconds since the epoch).
void setClock(const std::function<std::int64_t()> &clock);
// Called instead of starting the detached undo process; its result counts as the start's.
void setWatcherStarter(const std::function<bool()> &starter);
void reset();

} // namespace PendingUndoTesting
} // namespace VexaAdm
