// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "admpaths_testing.h"
#include "admpaths_p.h"

namespace VexaAdm {

void Testing::setPaths(const AdmPaths &paths)
{
    Internal::activePaths() = paths;
}

void Testing::resetPaths()
{
    Internal::activePaths() = AdmPaths::system();
}

} // namespace VexaAdm
