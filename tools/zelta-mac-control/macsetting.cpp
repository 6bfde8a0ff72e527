// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "macsetting.h"
#include "macsetting_p.h"

#include <filehelpers/filehelpers.h>

#include <optional>

namespace ZeltaMacControl {

TestHook<std::string> &Internal::overridePath()
{
    static TestHook<std::string> path;
    return path;
}

namespace {

const char *const SystemSettingFile = "/etc/zelta/mac-control";
const size_t MaxSettingSize = 4096;

// Lines arrive already cut at '\n', so '\r' is stripped here to accept CRLF files: " enabled=1\r"
// becomes "enabled=1".
std::string trimmed(const std::string &text)
{
    const char *space = " \t\r";
    const size_t begin = text.find_first_not_of(space);
    if (begin == std::string::npos) {
        return std::string();
    }
    return text.substr(begin, text.find_last_not_of(space) - begin + 1);
}

} // namespace

std::string MacSetting::path()
{
    const std::string &path = Internal::overridePath().get();
    return path.empty() ? std::string(SystemSettingFile) : path;
}

Tools::Result<bool> MacSetting::read()
{
    const std::string file = path();
    std::string text;
    try {
        if (!FileHelpers::readSmallFile(file, MaxSettingSize, &text)) {
            return false;
        }
    } catch (const FileHelpers::Error &error) {
        return Tools::Result<bool>::failure(error.what());
    }

    std::optional<bool> enabled;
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
            enabled = true;
        } else if (line == "enabled=0") {
            enabled = false;
        } else {
            return Tools::Result<bool>::failure(file + ":" + std::to_string(lineNumber) + ": not understood: the setting is \"enabled=1\" or \"enabled=0\"");
        }
    }
    if (!enabled) {
        return Tools::Result<bool>::failure(file + ": the file holds no \"enabled=\" line");
    }
    return *enabled;
}

Tools::Result<> MacSetting::write(bool enabled)
{
    const std::string file = path();
    const std::string bytes
        = std::string("# Mandatory access control: enabled=1 on, enabled=0 off. Written by zelta-mac-control.\nenabled=") + (enabled ? "1" : "0") + "\n";
    try {
        // Everyone may ask is-enabled, whatever root's umask is.
        FileHelpers::ensureDirectory(FileHelpers::directoryOf(file), 0755);
        FileHelpers::replaceFile(file, bytes, 0644);
    } catch (const FileHelpers::Error &error) {
        return Tools::Result<>::failure(error.what());
    }
    return Tools::Result<>::success();
}

} // namespace ZeltaMacControl
