// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "jsonstore.h"

#include "databasedirectory.h"

#include <filehelpers/filehelpers.h>

#include <limits>

namespace VEXA {
namespace Internal {

JsonStore::JsonStore(const char *fileName)
    : m_fileName(fileName)
{
}

std::string JsonStore::path() const
{
    return DatabaseDirectory::current() + "/" + m_fileName;
}

bool JsonStore::read(std::string &bytes) const
{
    return FileHelpers::readSmallFile(path(), std::numeric_limits<size_t>::max(), &bytes);
}

std::unique_ptr<JsonStore::Lock> JsonStore::lock() const
{
    const std::string directory = DatabaseDirectory::current();
    // The settings module reads the database as an ordinary user, whatever root's umask.
    FileHelpers::ensureDirectory(directory, 0755);
    return std::make_unique<Lock>(directory + "/" + m_fileName + ".lock", "lock the database");
}

void JsonStore::write(const std::string &bytes) const
{
    // Readable by the unprivileged settings module whatever the umask is.
    FileHelpers::replaceFile(path(), bytes, 0644);
}

void JsonStore::modify(const std::function<std::string(const std::string *stored)> &change) const
{
    const std::unique_ptr<Lock> held = lock();
    // Re-read under the lock: another writer may have changed the file since any load().
    std::string stored;
    const bool exists = read(stored);
    write(change(exists ? &stored : nullptr));
}

} // namespace Internal
} // namespace VEXA
