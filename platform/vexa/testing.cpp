// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "testing.h"

#include "databasedirectory.h"

namespace VEXA {
namespace Testing {

void setDatabaseDirectory(const std::string &directory)
{
    Internal::DatabaseDirectory::set(directory);
}

void resetDatabaseDirectory()
{
    Internal::DatabaseDirectory::reset();
}

} // namespace Testing
} // namespace VEXA
