// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <testhook.h>

#include <functional>

namespace AuthorizationWatchdogInternal {
// The bound in use: AuthorizationWatchdog::BoundMs unless the test seam changed it.
TestHook<int> &boundMs();
// How the helper ends once the reason is logged: exitProcess unless the test seam changed it.
TestHook<std::function<void()>> &endProcess();
// _exit(EXIT_FAILURE).
void exitProcess();
} // namespace AuthorizationWatchdogInternal
