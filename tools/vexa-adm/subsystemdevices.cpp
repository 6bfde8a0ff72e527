// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "subsystemdevices.h"

#include "admpaths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fnmatch.h>
#include <set>
#include <sys/stat.h>

namespace VexaAdm {

namespace {

// The names in a directory; false when it cannot be read, true and none when it is missing.
bool entries(const std::string &directory, std::vector<std::string> *names)
{
    DIR *dir = ::opendir(directory.c_str());
    if (!dir) {
        return errno == ENOENT;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names->push_back(name);
        }
    }
    ::closedir(dir);
    return true;
}

bool matchesAny(const std::vector<std::string> &patterns, const std::string &name)
{
    for (const std::string &pattern : patterns) {
        if (::fnmatch(pattern.c_str(), name.c_str(), 0) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<std::vector<std::string>> SubsystemDevices::find(const std::vector<std::string> &patterns)
{
    char resolvedRoot[PATH_MAX];
    if (!::realpath(AdmPaths::current().sysfs.c_str(), resolvedRoot)) {
        return std::nullopt;
    }
    const std::string root = resolvedRoot;
    const std::string devicesRoot = root + "/devices/";
    std::set<std::string> found;
    // A bus lists its devices one level further down than a class.
    for (const auto &[kind, below] : {std::pair<const char *, const char *>{"/bus/", "/devices"}, {"/class/", ""}}) {
        std::vector<std::string> subsystems;
        if (!entries(root + kind, &subsystems)) {
            return std::nullopt;
        }
        for (const std::string &subsystem : subsystems) {
            if (!matchesAny(patterns, subsystem)) {
                continue;
            }
            const std::string directory = root + kind + subsystem + below;
            std::vector<std::string> devices;
            if (!entries(directory, &devices)) {
                return std::nullopt;
            }
            for (const std::string &device : devices) {
                const std::string entry = directory + '/' + device;
                struct stat status;
                // A class also holds plain files (gpio's "export"); its devices are links.
                if (::lstat(entry.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
                    continue;
                }
                char resolved[PATH_MAX];
                if (!::realpath(entry.c_str(), resolved) || std::string(resolved).compare(0, devicesRoot.size(), devicesRoot) != 0) {
                    return std::nullopt;
                }
                found.insert(resolved);
            }
        }
    }
    return std::vector<std::string>(found.begin(), found.end());
}

} // namespace VexaAdm
