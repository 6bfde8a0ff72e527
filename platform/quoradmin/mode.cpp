// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "mode.h"
#include "mode_testing.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace QuorAdmin {

namespace {

// Reads the mode number from a small text file. getCurrentMode() caches nothing: each call asks
// modeFile() for the path, reads the file and passes its text to parseMode(), and a file or text
// that cannot be used ends as 0. The override path is shared state guarded by pathMutex();
// modeFile() returns a copy, so the file is read without holding the lock.
const char *const SystemModeFile = "/etc/zelta/security-mode";

std::mutex &pathMutex()
{
    // Built on first use, so a call made during static initialisation elsewhere still finds it
    // constructed.
    static std::mutex mutex;
    return mutex;
}

std::string &overridePath()
{
    static std::string path;
    return path;
}

std::string modeFile()
{
    std::lock_guard<std::mutex> guard(pathMutex());
    return overridePath().empty() ? std::string(SystemModeFile) : overridePath();
}

// The setting is one small number; anything longer is not a setting of ours.
const size_t MaxSettingSize = 32;

int parseMode(const std::string &text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    if (begin == end) {
        return 0;
    }
    long value = 0;
    for (size_t i = begin; i < end; ++i) {
        // One stray character voids the whole setting: " 2\n" gives 2, while "-2", "2x" and "2 1"
        // give 0.
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            return 0;
        }
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) {
            return 0;
        }
    }
    return static_cast<int>(value);
}

} // namespace

int Mode::getCurrentMode()
{
    const std::string path = modeFile();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return 0;
    }
    std::string text;
    char buffer[MaxSettingSize + 1];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            ::close(fd);
            return 0;
        }
        if (count == 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(count));
        if (text.size() > MaxSettingSize) {
            ::close(fd);
            return 0;
        }
    }
    ::close(fd);
    return parseMode(text);
}

void Testing::setModeFile(const std::string &path)
{
    std::lock_guard<std::mutex> guard(pathMutex());
    overridePath() = path;
}

} // namespace QuorAdmin
