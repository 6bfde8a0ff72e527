// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "admpaths.h"

// Test seam: only tests include this header; the tool itself always uses AdmPaths::system().
namespace VexaAdm {
namespace AdmPathsTesting {

void setPaths(const AdmPaths &paths);
void resetPaths();

} // namespace AdmPathsTesting
} // namespace VexaAdm
