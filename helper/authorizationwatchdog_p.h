// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <testhook.h>

#include <functional>

namespace AuthorizationWatchdogInternal {
// Whether polkit has failed the check in progress: polkitFailed unless the test seam changed it.
TestHook<std::function<bool()>> &checkFailed();
// Answers the check in progress as refused: refuseCheck unless the test seam changed it.
TestHook<std::function<void()>> &endCheck();
// Polkit-Qt's authority holds an error of the check, which then never reports its end.
bool polkitFailed();
// Reports the check's end to KAuth's loop as polkit's "no".
void refuseCheck();
} // namespace AuthorizationWatchdogInternal
