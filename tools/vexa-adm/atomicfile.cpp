// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "atomicfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace VexaAdm {

namespace {

// Replaces a file by filling a temporary file in the same directory and renaming it over the
// target. The order is what protects the contents: set mode, write, flush, close, rename, then
// flush the directory so that the rename itself lasts. Failures before the rename close and remove
// the temporary file, then end in an exception with the path and the system's error text.
[[noreturn]] void fail(const std::string &what, const std::string &path, int error)
{
    throw std::runtime_error("cannot " + what + " " + path + ": " + std::strerror(error));
}

} // namespace

void AtomicFile::write(const std::string &path, const std::string &contents)
{
    const size_t slash = path.rfind('/');
    // "/etc/x" gives "/etc", "/x" gives "/", and a bare "x" gives ".". The temporary file has to
    // share the target's directory because rename() cannot cross file systems.
    const std::string directory = slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);

    // A leading dot and a suffix after the name: udevd reads only names ending in ".rules".
    std::string temporary = directory + "/." + base + ".new-XXXXXX";
    // mkostemp() overwrites the six X characters in place, so it needs a writable buffer ending in
    // a null byte.
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        fail("create a new file in", directory, errno);
    }
    temporary = name.data();

    // The error code is passed in as an argument, so it is read before close() and unlink() can
    // change errno.
    const auto abandon = [&](const std::string &what, int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        fail(what, temporary, error);
    };

    // mkostemp() creates the file with mode 0600; fchmod() sets 0644 exactly, whatever the umask.
    if (::fchmod(fd, 0644) != 0) {
        abandon("set the mode of", errno);
    }
    size_t written = 0;
    while (written < contents.size()) {
        // write() may take fewer bytes than asked, so each round goes on from what is already
        // written.
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            abandon("write", errno);
        }
        written += static_cast<size_t>(n);
    }
    // Without this flush before the rename, a crash could leave the final name on a file whose
    // data never reached the disk.
    if (::fsync(fd) != 0) {
        abandon("flush", errno);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail("close", temporary, error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail("replace", path, error);
    }
    const int directoryFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd < 0) {
        fail("open directory", directory, errno);
    }
    const int synced = ::fsync(directoryFd);
    // Saved before close(), which may overwrite errno.
    const int error = errno;
    ::close(directoryFd);
    if (synced != 0) {
        fail("flush directory", directory, error);
    }
}

} // namespace VexaAdm
