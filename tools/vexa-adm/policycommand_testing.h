// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <functional>

// Test seam: only tests include this header; the tool never runs a hook.
namespace VexaAdm {
namespace PolicyCommandTesting {

// hook runs inside apply while it holds the database's locks, after reading; empty clears it.
void setAfterReadHook(const std::function<void()> &hook);

} // namespace PolicyCommandTesting
} // namespace VexaAdm
