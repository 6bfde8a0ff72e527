// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "macsetting.h"
#include "macsetting_p.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZeltaMacControl {

std::string &Internal::overridePath()
{
    static std::string path;
    return path;
}

namespace {

const char *const SystemSettingFile = "/etc/zelta/mac-control";
const size_t MaxSettingSize = 4096;

std::string failure(const std::string &path, const char *what)
{
    return path + ": " + what + ": " + std::strerror(errno);
}

std::string trimmed(const std::string &text)
{
    const char *space = " \t\r";
    const size_t begin = text.find_first_not_of(space);
    if (begin == std::string::npos) {
        return std::string();
    }
    return text.substr(begin, text.find_last_not_of(space) - begin + 1);
}

bool writeAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(count);
    }
    return true;
}

} // namespace

std::string MacSetting::path()
{
    return Internal::overridePath().empty() ? std::string(SystemSettingFile) : Internal::overridePath();
}

MacSetting::State MacSetting::read(std::string *problem)
{
    const std::string file = path();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) {
            return State::Off;
        }
        *problem = failure(file, "cannot open the setting");
        return State::Garbled;
    }
    std::string text;
    char buffer[1024];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            *problem = failure(file, "cannot read the setting");
            ::close(fd);
            return State::Garbled;
        }
        if (count == 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(count));
        if (text.size() > MaxSettingSize) {
            ::close(fd);
            *problem = file + ": the setting file is too large";
            return State::Garbled;
        }
    }
    ::close(fd);

    State state = State::Garbled;
    size_t start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        ++lineNumber;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line == "enabled=1") {
            state = State::On;
        } else if (line == "enabled=0") {
            state = State::Off;
        } else {
            *problem = file + ":" + std::to_string(lineNumber) + ": not understood: the setting is \"enabled=1\" or \"enabled=0\"";
            return State::Garbled;
        }
    }
    if (state == State::Garbled) {
        *problem = file + ": the file holds no \"enabled=\" line";
    }
    return state;
}

std::string MacSetting::write(bool enabled)
{
    const std::string file = path();
    const size_t slash = file.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : file.substr(0, slash);
    if (::mkdir(directory.c_str(), 0755) == 0) {
        // Everyone may ask is-enabled, whatever root's umask is.
        if (::chmod(directory.c_str(), 0755) != 0) {
            return failure(directory, "cannot set the permissions of the setting directory");
        }
    } else if (errno != EEXIST) {
        return failure(directory, "cannot create the setting directory");
    }
    const std::string bytes
        = std::string("# Mandatory access control: enabled=1 on, enabled=0 off. Written by zelta-mac-control.\nenabled=") + (enabled ? "1" : "0") + "\n";

    // mkstemp: the directory is root's, but a unique name costs nothing and never follows
    // a planted link.
    std::string temporary = file + ".XXXXXX";
    const int fd = ::mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) {
        return failure(file, "cannot create the new setting file");
    }
    std::string error;
    if (::fchmod(fd, 0644) != 0) {
        error = failure(temporary, "cannot set the permissions of the new setting file");
    } else if (!writeAll(fd, bytes)) {
        error = failure(temporary, "cannot write the new setting file");
    } else if (::fsync(fd) != 0) {
        error = failure(temporary, "cannot flush the new setting file");
    }
    if (::close(fd) != 0 && error.empty()) {
        error = failure(temporary, "cannot close the new setting file");
    }
    if (error.empty() && ::rename(temporary.c_str(), file.c_str()) != 0) {
        error = failure(file, "cannot replace the setting");
    }
    if (!error.empty()) {
        ::unlink(temporary.c_str());
        return error;
    }
    const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0) {
        error = failure(directory, "cannot flush the setting directory");
    }
    if (dir >= 0) {
        ::close(dir);
    }
    return error;
}

} // namespace ZeltaMacControl
