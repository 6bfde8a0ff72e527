// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <functional>

// Test seam: only tests include this header and link its library; the helper program always
// asks polkit's authority and answers its failed checks there.
namespace AuthorizationWatchdogTesting {
// Asked in place of polkit whether the check in progress has failed.
void setCheckFailed(const std::function<bool()> &failed);
// Called in place of answering the check as refused.
void setEndCheck(const std::function<void()> &end);
void reset();
} // namespace AuthorizationWatchdogTesting
