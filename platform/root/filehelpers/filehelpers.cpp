// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "filehelpers.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string describe(const std::string &path, const std::string &operation, int code)
{
    std::string text = path + ": cannot " + operation;
    if (code != 0) {
        text += ": ";
        text += std::strerror(code);
    }
    return text;
}

} // namespace

FileHelpers::Error::Error(const std::string &path, const std::string &operation, int code)
    : std::runtime_error(describe(path, operation, code))
    , m_code(code)
{
}

FileHelpers::Error::Error(const std::string &message)
    : std::runtime_error(message)
    , m_code(0)
{
}

int FileHelpers::Error::code() const
{
    return m_code;
}

FileHelpers::Descriptor::Descriptor(int fd)
    : m_fd(fd)
{
}

FileHelpers::Descriptor::~Descriptor()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

int FileHelpers::Descriptor::get() const
{
    return m_fd;
}

int FileHelpers::Descriptor::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

FileHelpers::Lock::Failure::Failure(const std::string &path, bool opening, const std::string &operation, int code)
    : Error(path, operation, code)
    , m_opening(opening)
{
}

bool FileHelpers::Lock::Failure::opening() const
{
    return m_opening;
}

FileHelpers::Lock::Lock(const std::string &path, const std::string &lockOperation)
    : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600))
{
    if (m_fd.get() < 0) {
        throw Failure(path, true, "open the lock file", errno);
    }
    while (::flock(m_fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            throw Failure(path, false, lockOperation, errno);
        }
    }
}

bool FileHelpers::readSmallFile(const std::string &path, size_t maxSize, std::string *bytes)
{
    // O_NONBLOCK: opening a FIFO planted at the path must not hang; the check below refuses it.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return false;
        }
        throw Error(path, "open", errno);
    }
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) {
        throw Error(path, "examine", errno);
    }
    if (!S_ISREG(info.st_mode)) {
        throw Error(path, "read: not a regular file", 0);
    }
    bytes->clear();
    // Read whole at once where the size is known: a database of thousands of records would
    // otherwise be copied each time the string grows.
    if (info.st_size > 0 && static_cast<unsigned long long>(info.st_size) <= maxSize) {
        bytes->reserve(static_cast<size_t>(info.st_size));
    }
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw Error(path, "read", errno);
        }
        if (count == 0) {
            return true;
        }
        if (static_cast<size_t>(count) > maxSize - bytes->size()) {
            throw Error(path, "read: larger than " + std::to_string(maxSize) + " bytes", 0);
        }
        bytes->append(buffer, static_cast<size_t>(count));
    }
}

void FileHelpers::replaceFile(const std::string &path, const std::string &contents, mode_t mode)
{
    const std::string directory = directoryOf(path);
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);

    std::string temporary = (directory == "/" ? std::string() : directory) + "/." + base + ".new-XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    Descriptor fd(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        throw Error(directory, "create a new file for " + base, errno);
    }
    temporary = name.data();
    try {
        if (::fchmod(fd.get(), mode) != 0) {
            throw Error(temporary, "set the mode", errno);
        }
        size_t written = 0;
        while (written < contents.size()) {
            const ssize_t count = ::write(fd.get(), contents.data() + written, contents.size() - written);
            if (count < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw Error(temporary, "write", errno);
            }
            written += static_cast<size_t>(count);
        }
        if (::fsync(fd.get()) != 0) {
            throw Error(temporary, "flush", errno);
        }
        if (::close(fd.release()) != 0) {
            throw Error(temporary, "close", errno);
        }
        if (::rename(temporary.c_str(), path.c_str()) != 0) {
            throw Error(path, "replace", errno);
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // The rename itself must reach the disk before the change counts as stored.
    Descriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || ::fsync(dir.get()) != 0) {
        throw Error(directory, "flush the directory", errno);
    }
}

void FileHelpers::ensureDirectory(const std::string &path, mode_t mode)
{
    if (::mkdir(path.c_str(), mode) == 0) {
        // mkdir applies the umask; the mode asked for is the one readers rely on.
        if (::chmod(path.c_str(), mode) != 0) {
            throw Error(path, "set the mode of the directory", errno);
        }
    } else if (errno != EEXIST) {
        throw Error(path, "create the directory", errno);
    }
}

bool FileHelpers::isPlainLocaleName(const std::string &name)
{
    // No locale name comes close; this keeps a path component and an environment entry short.
    constexpr size_t MaxLength = 128;
    if (name.empty() || name.size() > MaxLength || name.find("..") != std::string::npos) {
        return false;
    }
    const auto plain = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-'; };
    if (name.front() == '.' || name.front() == '-' || name.front() == '@') {
        return false;
    }
    const size_t at = name.find('@');
    for (size_t i = 0; i < name.size(); ++i) {
        if (i == at) {
            continue;
        }
        if (!plain(name[i])) {
            return false;
        }
    }
    // One '@', followed by a modifier.
    return at == std::string::npos || (at + 1 < name.size() && name.find('@', at + 1) == std::string::npos);
}

std::string FileHelpers::directoryOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}
