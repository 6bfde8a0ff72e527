// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "jsonstore.h"

#include "databasedirectory.h"
#include "error.h"

#include <filehelpers/filehelpers.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VEXA {
namespace Internal {

namespace {

std::string systemError(const std::string &path, const char *what, int error)
{
    return path + ": " + what + ": " + std::strerror(error);
}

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

JsonStore::Lock::Lock(int fd)
    : m_fd(fd)
{
}

JsonStore::Lock::~Lock()
{
    // Closing the descriptor releases the lock.
    ::close(m_fd);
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

    const std::string lockPath = directory + "/" + m_fileName + ".lock";
    FileHelpers::Descriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    if (lock.get() < 0) {
        throw Error(systemError(lockPath, "cannot open the lock file", errno));
    }
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            throw Error(systemError(lockPath, "cannot lock the database", errno));
        }
    }
    return std::make_unique<Lock>(lock.release());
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
