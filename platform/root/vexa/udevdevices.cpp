// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "udevdevices.h"

#include "error.h"

#include <libudev.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace VEXA {

namespace {

struct UdevDeleter
{
    void operator()(udev *u) const
    {
        udev_unref(u);
    }
    void operator()(udev_enumerate *e) const
    {
        udev_enumerate_unref(e);
    }
    void operator()(udev_device *d) const
    {
        udev_device_unref(d);
    }
    void operator()(udev_hwdb *h) const
    {
        udev_hwdb_unref(h);
    }
};

std::string text(const char *value)
{
    return value ? value : std::string();
}

std::set<std::string> tagsOf(udev_list_entry *first)
{
    std::set<std::string> tags;
    for (udev_list_entry *entry = first; entry; entry = udev_list_entry_get_next(entry)) {
        tags.insert(text(udev_list_entry_get_name(entry)));
    }
    return tags;
}

std::string hwdbValue(udev_hwdb *hwdb, const std::string &modalias, const char *key)
{
    if (!hwdb || modalias.empty()) {
        return {};
    }
    for (udev_list_entry *entry = udev_hwdb_get_properties_list_entry(hwdb, modalias.c_str(), 0); entry; entry = udev_list_entry_get_next(entry)) {
        if (text(udev_list_entry_get_name(entry)) == key) {
            return text(udev_list_entry_get_value(entry));
        }
    }
    return {};
}

// Vendor and model as the hardware database names them, from the device or the nearest
// parent it knows; else udev's own model property; else the kernel name.
std::string readableName(udev_device *device, udev_hwdb *hwdb)
{
    for (udev_device *level = device; level; level = udev_device_get_parent(level)) {
        std::string vendor = text(udev_device_get_property_value(level, "ID_VENDOR_FROM_DATABASE"));
        std::string model = text(udev_device_get_property_value(level, "ID_MODEL_FROM_DATABASE"));
        if (vendor.empty() && model.empty()) {
            const std::string modalias = text(udev_device_get_sysattr_value(level, "modalias"));
            vendor = hwdbValue(hwdb, modalias, "ID_VENDOR_FROM_DATABASE");
            model = hwdbValue(hwdb, modalias, "ID_MODEL_FROM_DATABASE");
        }
        if (!vendor.empty() || !model.empty()) {
            return vendor.empty() ? model : model.empty() ? vendor : vendor + ' ' + model;
        }
    }
    const std::string model = text(udev_device_get_property_value(device, "ID_MODEL"));
    return model.empty() ? text(udev_device_get_sysname(device)) : model;
}

// The device's own names and tags, without its attributes.
ConnectedDevice::Level ownLevel(udev_device *device)
{
    ConnectedDevice::Level level;
    level.sysname = text(udev_device_get_sysname(device));
    level.subsystem = text(udev_device_get_subsystem(device));
    level.driver = text(udev_device_get_driver(device));
    level.tags = tagsOf(udev_device_get_tags_list_entry(device));
    return level;
}

ConnectedDevice::Level levelOf(const std::shared_ptr<udev> &context, udev_device *device)
{
    ConnectedDevice::Level level = ownLevel(device);
    // Attributes are read when a line asks for them, so the device (a parent is owned by its
    // child) and the context stay referenced for as long as the level lives.
    std::shared_ptr<udev_device> owner(udev_device_ref(device), UdevDeleter());
    level.attribute = [context, owner](const std::string &name) -> std::optional<std::string> {
        const char *value = udev_device_get_sysattr_value(owner.get(), name.c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    return level;
}

// What every listing has: the node and the paths.
ConnectedDevice nodeAndPaths(udev_device *device)
{
    ConnectedDevice connected;
    connected.syspath = text(udev_device_get_syspath(device));
    connected.devpath = text(udev_device_get_devpath(device));
    connected.devnode = text(udev_device_get_devnode(device));
    connected.devnum = udev_device_get_devnum(device);
    connected.block = text(udev_device_get_subsystem(device)) == "block";
    return connected;
}

ConnectedDevice briefDevice(udev_device *device)
{
    ConnectedDevice connected = nodeAndPaths(device);
    connected.levels.push_back(ownLevel(device));
    return connected;
}

ConnectedDevice connectedDevice(const std::shared_ptr<udev> &context, udev_hwdb *hwdb, udev_device *device)
{
    ConnectedDevice connected = nodeAndPaths(device);
    connected.name = readableName(device, hwdb);
    for (udev_list_entry *p = udev_device_get_properties_list_entry(device); p; p = udev_list_entry_get_next(p)) {
        connected.properties[text(udev_list_entry_get_name(p))] = text(udev_list_entry_get_value(p));
    }
    connected.currentTags = tagsOf(udev_device_get_current_tags_list_entry(device));
    for (udev_list_entry *link = udev_device_get_devlinks_list_entry(device); link; link = udev_list_entry_get_next(link)) {
        std::string path = text(udev_list_entry_get_name(link));
        connected.devlinks.push_back(path.compare(0, 5, "/dev/") == 0 ? path.substr(5) : path);
    }
    for (udev_device *level = device; level; level = udev_device_get_parent(level)) {
        connected.levels.push_back(levelOf(context, level));
    }
    return connected;
}

} // namespace

std::vector<ConnectedDevice> UdevDevices::list(
    const std::vector<std::string> &subsystems, Detail detail, const std::vector<std::string> &tags, const std::string &parent)
{
    std::shared_ptr<udev> context(udev_new(), UdevDeleter());
    if (!context) {
        throw Error("cannot use libudev");
    }
    std::unique_ptr<udev_hwdb, UdevDeleter> hwdb(detail == Detail::Full ? udev_hwdb_new(context.get()) : nullptr);
    std::unique_ptr<udev_enumerate, UdevDeleter> enumerate(udev_enumerate_new(context.get()));
    for (const std::string &subsystem : subsystems) {
        if (enumerate && udev_enumerate_add_match_subsystem(enumerate.get(), subsystem.c_str()) < 0) {
            throw Error("cannot list the devices in /sys");
        }
    }
    for (const std::string &tag : tags) {
        if (enumerate && udev_enumerate_add_match_tag(enumerate.get(), tag.c_str()) < 0) {
            throw Error("cannot list the devices in /sys");
        }
    }
    std::unique_ptr<udev_device, UdevDeleter> parentDevice;
    if (!parent.empty()) {
        parentDevice.reset(udev_device_new_from_syspath(context.get(), parent.c_str()));
        // Nothing is at or below a device that is not there.
        if (!parentDevice) {
            return {};
        }
        if (enumerate && udev_enumerate_add_match_parent(enumerate.get(), parentDevice.get()) < 0) {
            throw Error("cannot list the devices in /sys");
        }
    }
    if (!enumerate || udev_enumerate_scan_devices(enumerate.get()) < 0) {
        throw Error("cannot list the devices in /sys");
    }
    std::vector<ConnectedDevice> devices;
    for (udev_list_entry *entry = udev_enumerate_get_list_entry(enumerate.get()); entry; entry = udev_list_entry_get_next(entry)) {
        std::unique_ptr<udev_device, UdevDeleter> device(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (!device || !udev_device_get_devnode(device.get())) {
            continue;
        }
        devices.push_back(detail == Detail::Full ? connectedDevice(context, hwdb.get(), device.get()) : briefDevice(device.get()));
    }
    return devices;
}

ConnectedDevice UdevDevices::find(const std::string &path)
{
    std::shared_ptr<udev> context(udev_new(), UdevDeleter());
    if (!context) {
        throw Error("cannot use libudev");
    }
    std::unique_ptr<udev_device, UdevDeleter> device;
    if (path.compare(0, 5, "/sys/") == 0) {
        device.reset(udev_device_new_from_syspath(context.get(), path.c_str()));
    } else if (path.compare(0, 5, "/dev/") == 0) {
        // By the numbers of the node (a link such as /dev/disk/by-id/... is followed).
        struct stat status;
        if (::stat(path.c_str(), &status) != 0) {
            throw Error(path + ": " + std::strerror(errno));
        }
        if (!S_ISCHR(status.st_mode) && !S_ISBLK(status.st_mode)) {
            throw Error(path + " is not a device node");
        }
        device.reset(udev_device_new_from_devnum(context.get(), S_ISBLK(status.st_mode) ? 'b' : 'c', status.st_rdev));
    } else {
        throw Error(path + " is neither a device node under /dev nor a device under /sys");
    }
    if (!device) {
        throw Error("no device at " + path);
    }
    std::unique_ptr<udev_hwdb, UdevDeleter> hwdb(udev_hwdb_new(context.get()));
    return connectedDevice(context, hwdb.get(), device.get());
}

} // namespace VEXA
