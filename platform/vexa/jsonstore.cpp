// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "jsonstore.h"

#include "databasedirectory.h"
#include "error.h"

#include <filehelpers/filehelpers.h>

#include <limits>

namespace VEXA {
namespace Internal {

namespace {

// false when the file does not exist; throws for every other failure.
bool readFile(const std::string &path, std::string &bytes)
{
    try {
        return FileHelpers::readSmallFile(path, std::numeric_limits<size_t>::max(), &bytes);
    } catch (const FileHelpers::Error &error) {
        throw Error(error.what());
    }
}

} // namespace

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
    return readFile(path(), bytes);
}

std::unique_ptr<JsonStore::Lock> JsonStore::lock() const
{
    const std::string directory = DatabaseDirectory::current();
    try {
        // The settings module reads the database as an ordinary user, whatever root's umask.
        FileHelpers::ensureDirectory(directory, 0755);
    } catch (const FileHelpers::Error &error) {
        throw Error(error.what());
    }
    try {
        return std::make_unique<Lock>(directory + "/" + m_fileName + ".lock", "lock the database");
    } catch (const FileHelpers::Error &error) {
        throw Error(error.what());
    }
}

void JsonStore::write(const std::string &bytes) const
{
    try {
        // Readable by the unprivileged settings module whatever the umask is.
        FileHelpers::replaceFile(path(), bytes, 0644);
    } catch (const FileHelpers::Error &error) {
        throw Error(error.what());
    }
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
