// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "admpaths.h"

#include <testhook.h>

namespace VexaAdm {
namespace Internal {

// The paths in use; only the test seam (admpaths_testing.cpp, not part of the tool) changes them.
TestHook<AdmPaths> &activePaths();

} // namespace Internal
} // namespace VexaAdm
