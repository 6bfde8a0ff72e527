// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "devicecontrolstate.h"

#include "admpaths.h"
#include "atomicfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace VexaAdm {

namespace {

const char *const On = "enabled\n";
const char *const Off = "disabled\n";

} // namespace

bool DeviceControlState::read()
{
    const std::string &path = AdmPaths::current().stateFile;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return false;
        }
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    }
    std::string contents;
    char buffer[64];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw std::runtime_error("cannot read " + path + ": " + std::strerror(error));
        }
        if (n == 0 || contents.size() > 64) {
            break;
        }
        contents.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (contents == On) {
        return true;
    }
    if (contents == Off) {
        return false;
    }
    throw std::runtime_error(path + " holds neither \"enabled\" nor \"disabled\"");
}

void DeviceControlState::write(bool enabled)
{
    AtomicFile::write(AdmPaths::current().stateFile, enabled ? On : Off);
}

} // namespace VexaAdm
