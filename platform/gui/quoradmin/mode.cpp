// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "mode.h"
#include "mode_p.h"

#include <filehelpers/filehelpers.h>

#include <cctype>
#include <climits>

namespace QuorAdmin {

namespace {

const char *const SystemModeFile = "/etc/zelta/security-mode";

std::string modeFile()
{
    const std::string &path = Internal::modeFileOverride().get();
    return path.empty() ? std::string(SystemModeFile) : path;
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
    std::string text;
    // Missing, unreadable or not a small regular file: the default mode.
    try {
        if (!FileHelpers::readSmallFile(modeFile(), MaxSettingSize, &text)) {
            return 0;
        }
    } catch (const FileHelpers::Error &) {
        return 0;
    }
    return parseMode(text);
}

TestHook<std::string> &Internal::modeFileOverride()
{
    static TestHook<std::string> hook;
    return hook;
}

} // namespace QuorAdmin
