// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "databasedirectory.h"
#include "databasedirectory_p.h"

namespace VEXA {
namespace Internal {

const char *const DatabaseDirectory::System = "/etc/vexa";

TestHook<std::string> &databaseDirectoryOverride()
{
    static TestHook<std::string> hook;
    return hook;
}

std::string DatabaseDirectory::current()
{
    const std::string &directory = databaseDirectoryOverride().get();
    return directory.empty() ? std::string(System) : directory;
}

} // namespace Internal
} // namespace VEXA
