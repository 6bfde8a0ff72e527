// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "admpaths_testing.h"
#include "admpaths_p.h"

namespace VexaAdm {

void AdmPathsTesting::setPaths(const AdmPaths &paths)
{
    Internal::activePaths().set(paths);
}

void AdmPathsTesting::resetPaths()
{
    Internal::activePaths().set(AdmPaths::system());
}

} // namespace VexaAdm
