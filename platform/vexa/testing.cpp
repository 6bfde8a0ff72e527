// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "testing.h"

#include "databasedirectory.h"
#include "recordtable.h"

namespace VEXA {
namespace Testing {

// Forwards the test hooks to the internals: the directory calls change shared state, so a test
// that sets one must reset it, while each storeUnchecked() uses a temporary record table.
void setDatabaseDirectory(const std::string &directory)
{
    Internal::DatabaseDirectory::set(directory);
}

void resetDatabaseDirectory()
{
    Internal::DatabaseDirectory::reset();
}

void storeUnchecked(const Dev &device)
{
    Internal::RecordTable<Dev>().storeUnchecked(device);
}

void storeUnchecked(const Rule &rule)
{
    Internal::RecordTable<Rule>().storeUnchecked(rule);
}

} // namespace Testing
} // namespace VEXA
