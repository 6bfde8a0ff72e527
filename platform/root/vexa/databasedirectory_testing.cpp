// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "databasedirectory_testing.h"
#include "databasedirectory_p.h"

void VEXA::DatabaseDirectoryTesting::setDirectory(const std::string &directory)
{
    Internal::databaseDirectoryOverride().set(directory);
}

void VEXA::DatabaseDirectoryTesting::resetDirectory()
{
    Internal::databaseDirectoryOverride().set(std::string());
}
