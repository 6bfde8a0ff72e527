// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "privatenamespace.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string failed(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

bool isMountPoint(const std::string &path)
{
    std::ifstream mountinfo("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mountinfo, line)) {
        // "<id> <parent> <major:minor> <root> <mount point> ..."
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        if (fields >> id >> parent >> device >> root >> mountPoint && mountPoint == path) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string PrivateNamespace::enter()
{
    if (::unshare(CLONE_NEWNS) != 0) {
        return failed("cannot create a mount namespace");
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
        return {};
    }
    if (errno != EINVAL) {
        return failed("cannot make the mount tree private");
    }
    // A chroot: the mount that / lives on cannot be named from here and stays shared with the
    // host. A recursive bind of / is a mount root that can be made private; it is built on a
    // private tmpfs stacked over a mount point this namespace can see.
    std::string base;
    for (const char *candidate : {"/run", "/tmp", "/dev", "/proc", "/sys"}) {
        if (isMountPoint(candidate)) {
            base = candidate;
            break;
        }
    }
    if (base.empty()) {
        return "/ is not a mount point and no mount point is visible to make one on";
    }
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) {
        return failed("cannot read the working directory");
    }
    const std::string root = base + "/root";
    if (::mount(nullptr, base.c_str(), nullptr, MS_PRIVATE, nullptr) != 0 || ::mount("devicerules-root", base.c_str(), "tmpfs", 0, "mode=0700") != 0
        || ::mkdir(root.c_str(), 0700) != 0 || ::mount("/", root.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0
        || ::mount(nullptr, root.c_str(), nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return failed("/ is not a mount point and it cannot be made one");
    }
    // The copy holds the stacked tmpfs too; without it the copy shows the real one.
    ::umount2((root + base).c_str(), MNT_DETACH);
    if (::chdir(root.c_str()) != 0 || ::chroot(".") != 0 || ::chdir(cwd) != 0) {
        return failed("cannot enter the private copy of /");
    }
    return {};
}
