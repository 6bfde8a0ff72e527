// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "testing.h"

#include "databasedirectory.h"
#include "error.h"
#include "recordcodec.h"
#include "recordtable.h"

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

namespace {
template<typename R>
void append(const R &record)
{
    const std::string problem = Internal::RecordCodec::problem(record);
    if (!problem.empty()) {
        throw Error(problem);
    }
    const Internal::JsonStore store(Internal::RecordFile<R>::FileName, Internal::RecordFile<R>::FormatName);
    store.modify([&](Internal::Json &records) { records.push_back(Internal::RecordCodec::encode(record)); });
}
} // namespace

void storeUnchecked(const Dev &device)
{
    append(device);
}

void storeUnchecked(const Rule &rule)
{
    append(rule);
}

} // namespace Testing
} // namespace VEXA
