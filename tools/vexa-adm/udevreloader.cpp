// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "udevreloader.h"

#include "admpaths.h"
#include "udevadmprocess.h"

#include <sys/stat.h>

namespace VexaAdm {

bool UdevReloader::udevdRunning()
{
    struct stat status;
    return ::stat(AdmPaths::current().udevControlSocket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

Tools::Result<> UdevReloader::reload()
{
    // udevadm's own wait for udevd is bounded well below the helper's limit for the whole
    // commit; the run itself is stopped a little later should udevadm not keep to it.
    return UdevadmProcess::run({"control", "--reload", "--timeout=10"}, 11000);
}

} // namespace VexaAdm
