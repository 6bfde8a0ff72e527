// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "mounttable.h"

#include <cstdio>
#include <sstream>

namespace VexaStorageCheck {

namespace {

// The kernel writes space, tab, newline and backslash in paths as \ and three octal digits.
std::string unescaped(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string digits = text.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                out.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

bool within(const std::string &path, const std::string &mountPoint)
{
    if (mountPoint == "/") {
        return !path.empty() && path[0] == '/';
    }
    return path.compare(0, mountPoint.size(), mountPoint) == 0 && (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

} // namespace

std::optional<MountTable> MountTable::parse(const std::string &text)
{
    MountTable table;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) {
            continue;
        }
        // id parent major:minor root mount-point options [optional fields...] - type source super-options
        std::istringstream words(line);
        std::string id, parent, numbers, root, mountPoint, options, word;
        if (!(words >> id >> parent >> numbers >> root >> mountPoint >> options)) {
            return std::nullopt;
        }
        while (words >> word && word != "-") { }
        std::string type, source;
        if (word != "-" || !(words >> type >> source)) {
            return std::nullopt;
        }
        Mount mount;
        char rest = 0;
        if (std::sscanf(numbers.c_str(), "%u:%u%c", &mount.major, &mount.minor, &rest) != 2) {
            return std::nullopt;
        }
        mount.mountPoint = unescaped(mountPoint);
        mount.source = unescaped(source);
        table.m_mounts.push_back(mount);
    }
    return table;
}

const MountTable::Mount *MountTable::containing(const std::string &path) const
{
    const Mount *best = nullptr;
    for (const Mount &mount : m_mounts) {
        if (within(path, mount.mountPoint) && (!best || mount.mountPoint.size() >= best->mountPoint.size())) {
            best = &mount;
        }
    }
    return best;
}

} // namespace VexaStorageCheck
