// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

// Test seam: only tests include this header and link devicerules_kcm_module_testing.
namespace SwitchConfirmDialogTesting {
// Every second of the countdown lasts milliseconds instead.
void setSecondMs(int milliseconds);
void reset();
} // namespace SwitchConfirmDialogTesting
