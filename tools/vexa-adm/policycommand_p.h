// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <functional>

namespace VexaAdm {
namespace Internal {

// Runs while apply holds the database's locks, after it read the stored records; empty in
// the tool. Only the test seam (policycommand_testing.cpp, not part of the tool) sets it.
std::function<void()> &policyApplyAfterReadHook();

} // namespace Internal
} // namespace VexaAdm
