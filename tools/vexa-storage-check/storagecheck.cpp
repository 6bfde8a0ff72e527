// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "storagecheck.h"

#include "mounttable.h"
#include "udevrecord.h"

#include <devicecontrolstate.h>
#include <storageaccess.h>
#include <udevrulesrenderer.h>

#include <filehelpers/filehelpers.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace VexaStorageCheck {

using VexaAdm::StorageAccess;

const char *const StorageCheck::RefuseProperty = "VEXA_STORAGE";
const char *const StorageCheck::RefuseValue = "refuse";

namespace {

// Fixed: polkitd runs the check, and nothing may point it elsewhere.
const char *const UdevData = "/run/udev/data/b";
const char *const SysBlock = "/sys/dev/block/";
const char *const DevDirectory = "/dev/";
const char *const MountInfo = "/proc/self/mountinfo";
// Partitions, mapped devices and loop devices stack rarely more than a few deep; a deeper
// chain is taken for a loop in what sysfs says.
constexpr int MaximumDepth = 16;
constexpr size_t MaximumFileSize = 1 << 20;

class Failure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

std::string numbers(dev_t device)
{
    return std::to_string(major(device)) + ':' + std::to_string(minor(device));
}

std::string errorText(int code)
{
    return std::strerror(code);
}

// A small file of sysfs or udev's database; nothing when it does not exist.
std::optional<std::string> readFile(const std::string &path)
{
    std::string contents;
    if (!FileHelpers::readSmallFile(path, MaximumFileSize, &contents)) {
        return std::nullopt;
    }
    return contents;
}

dev_t parseNumbers(const std::string &text, const std::string &path)
{
    unsigned int majorNumber = 0;
    unsigned int minorNumber = 0;
    char rest = 0;
    if (std::sscanf(text.c_str(), "%u:%u%c", &majorNumber, &minorNumber, &rest) < 2 || (rest != 0 && rest != '\n')) {
        throw Failure(path + " does not hold a device number");
    }
    return makedev(majorNumber, minorNumber);
}

class Walk
{
public:
    explicit Walk(const std::string &user)
        : m_user(user)
    {
    }

    // Goes through the device and everything under it; stops with the first refusal.
    std::optional<StorageCheck::Answer> visit(dev_t device, int depth)
    {
        if (depth > MaximumDepth) {
            throw Failure("block device " + numbers(device) + " is stacked more than " + std::to_string(MaximumDepth) + " deep");
        }
        if (!m_seen.insert(device).second) {
            return std::nullopt;
        }
        char resolved[PATH_MAX];
        const std::string link = SysBlock + numbers(device);
        if (!::realpath(link.c_str(), resolved)) {
            throw Failure("cannot resolve " + link + ": " + errorText(errno));
        }
        const std::string sysPath = resolved;

        // No entry: udev has not handled the device yet, so no line of ours has reached it.
        const std::optional<std::string> data = readFile(UdevData + numbers(device));
        const UdevRecord record = UdevRecord::parse(data.value_or(std::string()));
        if (record.property(StorageCheck::RefuseProperty) == StorageCheck::RefuseValue) {
            return refused(
                nodeName(sysPath) + " is kept out of the storage daemon by udev's " + StorageCheck::RefuseProperty + "=" + StorageCheck::RefuseValue);
        }
        if (record.hasCurrentTag(VexaAdm::UdevRulesRenderer::ControlledTag)) {
            if (std::optional<StorageCheck::Answer> answer = checkNode(device, sysPath)) {
                return answer;
            }
        }

        std::vector<dev_t> under;
        // A partition's folder lies in its disk's.
        if (readFile(sysPath + "/partition")) {
            const std::string parent = sysPath.substr(0, sysPath.rfind('/'));
            under.push_back(parseNumbers(readFile(parent + "/dev").value_or(std::string()), parent + "/dev"));
        }
        for (const std::string &slave : entries(sysPath + "/slaves")) {
            const std::string path = sysPath + "/slaves/" + slave + "/dev";
            under.push_back(parseNumbers(readFile(path).value_or(std::string()), path));
        }
        if (const std::optional<std::string> backing = readFile(sysPath + "/loop/backing_file")) {
            if (const std::optional<dev_t> holder = backingDevice(*backing)) {
                under.push_back(*holder);
            }
        }
        for (const dev_t next : under) {
            if (std::optional<StorageCheck::Answer> answer = visit(next, depth + 1)) {
                return answer;
            }
        }
        return std::nullopt;
    }

    bool controlled() const
    {
        return m_controlled;
    }

private:
    static StorageCheck::Answer refused(const std::string &reason)
    {
        return StorageCheck::Answer{StorageCheck::Verdict::Refused, reason};
    }

    static std::string nodeName(const std::string &sysPath)
    {
        const std::optional<std::string> uevent = readFile(sysPath + "/uevent");
        const std::string text = uevent.value_or(std::string());
        const size_t start = text.rfind("DEVNAME=", 0) == 0 ? 0 : text.find("\nDEVNAME=");
        if (start == std::string::npos) {
            throw Failure(sysPath + "/uevent names no device node");
        }
        const size_t from = text.find('=', start) + 1;
        const std::string name = text.substr(from, text.find('\n', from) - from);
        if (name.empty() || name[0] == '/' || name.find("..") != std::string::npos) {
            throw Failure(sysPath + "/uevent names no usable device node");
        }
        return DevDirectory + name;
    }

    std::optional<StorageCheck::Answer> checkNode(dev_t device, const std::string &sysPath)
    {
        m_controlled = true;
        const std::string node = nodeName(sysPath);
        struct stat status;
        if (::stat(node.c_str(), &status) != 0) {
            throw Failure("cannot stat " + node + ": " + errorText(errno));
        }
        if (!S_ISBLK(status.st_mode) || status.st_rdev != device) {
            throw Failure(node + " is not the node of block device " + numbers(device));
        }
        if (!m_accountLooked) {
            m_account = StorageAccess::account(m_user);
            m_accountLooked = true;
        }
        if (!m_account) {
            throw Failure("no account \"" + m_user + "\"");
        }
        const StorageAccess::Node access{status.st_uid, status.st_gid, status.st_mode};
        if (!StorageAccess::mayReadWrite(access, *m_account)) {
            return refused(m_user + " may not read and write " + node + " (" + StorageAccess::describe(access) + "), which device control controls");
        }
        return std::nullopt;
    }

    static std::vector<std::string> entries(const std::string &path)
    {
        std::vector<std::string> names;
        const std::unique_ptr<DIR, int (*)(DIR *)> directory(::opendir(path.c_str()), ::closedir);
        if (!directory) {
            if (errno == ENOENT) {
                return names;
            }
            throw Failure("cannot read " + path + ": " + errorText(errno));
        }
        while (const dirent *entry = ::readdir(directory.get())) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                names.push_back(entry->d_name);
            }
        }
        return names;
    }

    // The block device that holds a loop device's backing file: the device itself when the
    // file is a block device node, else that of the file system it lies on; nothing when that
    // is no block device (tmpfs, say).
    std::optional<dev_t> backingDevice(std::string path)
    {
        while (!path.empty() && path.back() == '\n') {
            path.pop_back();
        }
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
            path.resize(path.size() - deleted.size());
        }
        struct stat status;
        if (::stat(path.c_str(), &status) == 0 && S_ISBLK(status.st_mode)) {
            return status.st_rdev;
        }
        // The file itself may lie where this user cannot reach; the mount table says where it is.
        if (!m_mounts) {
            m_mounts = MountTable::parse(readFile(MountInfo).value_or(std::string()));
            if (!m_mounts) {
                throw Failure(std::string("cannot read ") + MountInfo);
            }
        }
        const MountTable::Mount *mount = m_mounts->containing(path);
        if (!mount) {
            throw Failure("no mount holds " + path);
        }
        const dev_t number = makedev(mount->major, mount->minor);
        struct stat sys;
        if (mount->major != 0 && ::stat((SysBlock + numbers(number)).c_str(), &sys) == 0) {
            return number;
        }
        // A file system without a device number of its own (btrfs) still names its device.
        if (!mount->source.empty() && mount->source[0] == '/' && ::stat(mount->source.c_str(), &status) == 0 && S_ISBLK(status.st_mode)) {
            return status.st_rdev;
        }
        return std::nullopt;
    }

    const std::string &m_user;
    std::optional<StorageAccess::Account> m_account;
    bool m_accountLooked = false;
    std::set<dev_t> m_seen;
    bool m_controlled = false;
    std::optional<MountTable> m_mounts;
};

} // namespace

StorageCheck::Answer StorageCheck::check(const std::string &user, const std::string &device)
{
    try {
        if (!VexaAdm::DeviceControlState::read()) {
            return Answer{Verdict::Uncontrolled, std::string()};
        }
        struct stat status;
        if (::stat(device.c_str(), &status) != 0) {
            throw Failure("cannot stat " + device + ": " + errorText(errno));
        }
        if (!S_ISBLK(status.st_mode)) {
            throw Failure(device + " is not a block device");
        }
        Walk walk(user);
        if (std::optional<Answer> answer = walk.visit(status.st_rdev, 0)) {
            return *answer;
        }
        return Answer{walk.controlled() ? Verdict::Allowed : Verdict::Uncontrolled, std::string()};
    } catch (const std::exception &e) {
        return Answer{Verdict::Failed, e.what()};
    }
}

std::string StorageCheck::line(const Answer &answer)
{
    switch (answer.verdict) {
    case Verdict::Uncontrolled:
        return "uncontrolled";
    case Verdict::Allowed:
        return "allowed";
    case Verdict::Refused:
        return "refused: " + answer.reason;
    case Verdict::Failed:
        break;
    }
    return "failed: " + answer.reason;
}

} // namespace VexaStorageCheck
