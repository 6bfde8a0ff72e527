// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "jsonstore.h"

#include "databasedirectory.h"
#include "error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

// Closes a descriptor on every way out of a scope.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const
    {
        return m_fd;
    }
    // Hands the descriptor over for a close whose result is checked.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// false with errno ENOENT when the file does not exist; throws for every other failure.
bool readFile(const std::string &path, std::string &bytes)
{
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return false;
        }
        throw Error(systemError(path, "cannot open the database", errno));
    }
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) {
        throw Error(systemError(path, "cannot examine the database", errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw Error(path + ": the database is not a regular file");
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw Error(systemError(path, "cannot read the database", errno));
        }
        if (count == 0) {
            return true;
        }
        bytes.append(buffer, static_cast<size_t>(count));
    }
}

void writeAll(int fd, const std::string &bytes, const std::string &path)
{
    const char *data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t count = ::write(fd, data, left);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw Error(systemError(path, "cannot write the database", errno));
        }
        data += count;
        left -= static_cast<size_t>(count);
    }
}

void ensureDirectory(const std::string &directory)
{
    if (::mkdir(directory.c_str(), 0755) == 0) {
        // The settings module reads the database as an ordinary user, whatever root's umask.
        if (::chmod(directory.c_str(), 0755) != 0) {
            throw Error(systemError(directory, "cannot set the permissions of the database directory", errno));
        }
    } else if (errno != EEXIST) {
        throw Error(systemError(directory, "cannot create the database directory", errno));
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

void JsonStore::modify(const std::function<std::string(const std::string *stored)> &change) const
{
    const std::string directory = DatabaseDirectory::current();
    const std::string file = directory + "/" + m_fileName;
    ensureDirectory(directory);

    const std::string lockPath = file + ".lock";
    Descriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    if (lock.get() < 0) {
        throw Error(systemError(lockPath, "cannot open the lock file", errno));
    }
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            throw Error(systemError(lockPath, "cannot lock the database", errno));
        }
    }

    // Re-read under the lock: another writer may have changed the file since any load().
    std::string stored;
    const bool exists = readFile(file, stored);
    const std::string bytes = change(exists ? &stored : nullptr);
    writeAtomically(directory, file, bytes);
    // The lock is released when its descriptor closes.
}

void JsonStore::writeAtomically(const std::string &directory, const std::string &path, const std::string &bytes) const
{
    // A fixed name is safe because only the holder of the lock uses it; a leftover of a
    // writer that was killed is simply replaced.
    const std::string temporary = path + ".tmp";
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
        throw Error(systemError(temporary, "cannot remove a stale temporary file", errno));
    }
    Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644));
    if (fd.get() < 0) {
        throw Error(systemError(temporary, "cannot create the new database file", errno));
    }
    try {
        // Readable by the unprivileged settings module whatever the umask is.
        if (::fchmod(fd.get(), 0644) != 0) {
            throw Error(systemError(temporary, "cannot set the permissions of the new database file", errno));
        }
        writeAll(fd.get(), bytes, temporary);
        if (::fsync(fd.get()) != 0) {
            throw Error(systemError(temporary, "cannot flush the new database file", errno));
        }
        if (::close(fd.release()) != 0) {
            throw Error(systemError(temporary, "cannot close the new database file", errno));
        }
        if (::rename(temporary.c_str(), path.c_str()) != 0) {
            throw Error(systemError(path, "cannot replace the database", errno));
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // The rename itself must reach the disk before the change counts as stored.
    Descriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || ::fsync(dir.get()) != 0) {
        throw Error(systemError(directory, "cannot flush the database directory", errno));
    }
}

} // namespace Internal
} // namespace VEXA
