// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <testhook.h>

namespace SwitchConfirmDialogInternal {
// How long one second of the countdown lasts, in milliseconds (0: a real second); only the
// test seam (switchconfirmdialog_testing.cpp, not part of the plug-in) sets it.
TestHook<int> &secondMs();
} // namespace SwitchConfirmDialogInternal
