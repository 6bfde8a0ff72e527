// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <functional>

// Test seam: only tests include this header and link its library; the helper program
// always waits AuthorizationWatchdog::BoundMs and then ends its process.
namespace AuthorizationWatchdogTesting {
void setBoundMs(int ms);
// Called in place of ending the process.
void setEndProcess(const std::function<void()> &end);
void reset();
} // namespace AuthorizationWatchdogTesting
