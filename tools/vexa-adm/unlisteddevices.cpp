// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "unlisteddevices.h"

#include "unlistedrules.h"

#include <vexa/matchexpression.h>
#include <vexa/recordnames.h>
#include <vexa/udevdevices.h>
#include <vexa/udevsyntax.h>

#include <filehelpers/filehelpers.h>

#include <algorithm>
#include <dirent.h>
#include <grp.h>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace VexaAdm {

using VEXA::ConnectedDevice;

namespace {

std::string property(const ConnectedDevice &device, const char *name)
{
    const auto found = device.properties.find(name);
    return found == device.properties.end() ? std::string() : found->second;
}

bool oneOf(const std::string &value, const std::string &alternatives)
{
    std::stringstream words(alternatives);
    std::string word;
    while (std::getline(words, word, '|')) {
        if (word == value) {
            return true;
        }
    }
    return false;
}

bool isUsbDevice(const ConnectedDevice &device)
{
    return !device.levels.empty() && device.levels.front().subsystem == "usb" && property(device, "DEVTYPE") == "usb_device";
}

std::string readAttribute(const std::string &directory, const char *name)
{
    std::string value;
    if (!FileHelpers::readSmallFile(directory + '/' + name, 64, &value)) {
        return {};
    }
    while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) {
        value.pop_back();
    }
    return value;
}

// The interfaces of a USB device: its sysfs folders named "<sysname>:<configuration>.<n>".
std::vector<UnlistedDevices::Interface> interfacesOf(const ConnectedDevice &device)
{
    std::vector<UnlistedDevices::Interface> interfaces;
    const std::string sysname = device.levels.front().sysname;
    DIR *directory = ::opendir(device.syspath.c_str());
    if (!directory) {
        return interfaces;
    }
    while (const dirent *entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name.compare(0, sysname.size() + 1, sysname + ':') != 0) {
            continue;
        }
        const std::string path = device.syspath + '/' + name;
        interfaces.push_back({name, readAttribute(path, "bInterfaceClass"), readAttribute(path, "authorized")});
    }
    ::closedir(directory);
    std::sort(interfaces.begin(), interfaces.end(), [](const auto &a, const auto &b) { return a.sysname < b.sysname; });
    return interfaces;
}

bool anyKeptOut(const std::vector<UnlistedDevices::Interface> &interfaces)
{
    return std::any_of(interfaces.begin(), interfaces.end(), [](const auto &i) { return !UnlistedDevices::keptInterfaceClass(i.interfaceClass); });
}

// The first of the properties that the device has; vendor and model as the device says them,
// else as the hardware database does.
std::string firstOf(const ConnectedDevice &device, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        const std::string value = property(device, name);
        if (!value.empty()) {
            return value;
        }
    }
    return {};
}

UnlistedDevices::Device describe(const UnlistedDevices::Candidate &candidate, const char *kind)
{
    const ConnectedDevice &device = candidate.device;
    UnlistedDevices::Device result;
    result.kind = kind;
    result.syspath = device.syspath;
    result.node = device.devnode;
    result.vendor = firstOf(device, {"ID_VENDOR_FROM_DATABASE", "ID_VENDOR"});
    result.model = firstOf(device, {"ID_MODEL_FROM_DATABASE", "ID_MODEL"});
    result.serial = property(device, "ID_SERIAL_SHORT");
    result.vendorId = property(device, "ID_VENDOR_ID");
    result.modelId = property(device, "ID_MODEL_ID");
    result.group = candidate.group;
    result.mode = candidate.mode;
    result.keptOut = !property(device, UnlistedRules::PolicyProperty).empty();

    // What udev sets on the USB device and on every disk and partition of it alike, so that
    // one record holds for all of them. ID_SERIAL holds vendor, model and serial number.
    std::string value;
    const std::string serial = property(device, "ID_SERIAL");
    if (!serial.empty() && !result.vendorId.empty() && !result.modelId.empty() && !result.serial.empty()) {
        for (const auto &[name, text] :
            {std::pair<const char *, std::string>{"ID_VENDOR_ID", result.vendorId}, {"ID_MODEL_ID", result.modelId}, {"ID_SERIAL", serial}}) {
            if (!VEXA::MatchExpression::literalValue(text, &value)) {
                result.expressions.clear();
                break;
            }
            result.expressions.push_back(std::string("ENV{") + name + "}==\"" + value + '"');
        }
    }
    if (result.expressions.empty()) {
        // No serial number: where it is plugged in is what tells it from another of its kind.
        const std::string path = property(device, "ID_PATH");
        const std::string &subsystem = device.levels.front().subsystem;
        if (!path.empty() && VEXA::MatchExpression::literalValue(path, &value)) {
            result.expressions = {"SUBSYSTEM==\"" + subsystem + '"', "ENV{ID_PATH}==\"" + value + '"'};
        } else if (VEXA::MatchExpression::literalValue(device.levels.front().sysname, &value)) {
            result.expressions = {"SUBSYSTEM==\"" + subsystem + '"', "KERNEL==\"" + value + '"'};
        } else {
            result.problem = "nothing identifies it that a match can name";
        }
    }
    // Only what the database takes back as exactly this match.
    std::string problem;
    for (const std::string &expression : result.expressions) {
        VEXA::MatchExpression match;
        if (!match.parse(expression, &problem)) {
            result.expressions.clear();
            result.problem = "its match " + VEXA::UdevSyntax::printable(expression) + " would not be read back: " + problem;
            break;
        }
    }
    return result;
}

} // namespace

bool UnlistedDevices::removableStorage(const ConnectedDevice &device)
{
    if (!device.block) {
        return false;
    }
    if (oneOf(property(device, "ID_BUS"), UnlistedRules::StorageBuses)) {
        return true;
    }
    for (const ConnectedDevice::Level &level : device.levels) {
        if (oneOf(level.subsystem, UnlistedRules::StorageParentSubsystems)) {
            return true;
        }
        if (level.attribute) {
            const std::optional<std::string> removable = level.attribute("removable");
            if (removable && (*removable == "1" || *removable == "removable")) {
                return true;
            }
        }
    }
    return false;
}

bool UnlistedDevices::keptInterfaceClass(const std::string &interfaceClass)
{
    return oneOf(interfaceClass, UnlistedRules::KeptInterfaceClasses);
}

std::vector<UnlistedDevices::Candidate> UnlistedDevices::candidates(const std::vector<ConnectedDevice> &devices)
{
    std::vector<Candidate> result;
    for (const ConnectedDevice &device : devices) {
        const bool disk = device.block && property(device, "DEVTYPE") == "disk";
        const bool usb = isUsbDevice(device);
        if (!disk && !usb) {
            continue;
        }
        Candidate candidate;
        if (usb) {
            candidate.interfaces = interfacesOf(device);
        }
        struct stat status;
        if (::stat(device.devnode.c_str(), &status) == 0) {
            const group *entry = ::getgrgid(status.st_gid);
            candidate.group = entry ? entry->gr_name : std::to_string(status.st_gid);
            candidate.mode = status.st_mode & 07777;
        }
        candidate.device = device;
        result.push_back(std::move(candidate));
    }
    return result;
}

Tools::Result<std::vector<UnlistedDevices::Candidate>> UnlistedDevices::candidates()
{
    try {
        return candidates(VEXA::UdevDevices::list());
    } catch (const std::exception &e) {
        return Tools::Result<std::vector<Candidate>>::failure(e.what());
    }
}

std::vector<UnlistedDevices::Device> UnlistedDevices::unlisted(const VEXA::DeviceMatcher &matcher, const std::vector<Candidate> &candidates)
{
    std::vector<Device> result;
    std::map<std::string, const Candidate *> usbDevices; // by syspath
    for (const Candidate &candidate : candidates) {
        if (isUsbDevice(candidate.device)) {
            usbDevices[candidate.device.syspath] = &candidate;
        }
    }
    std::map<std::string, bool> coveredByDisk;
    for (const Candidate &candidate : candidates) {
        const ConnectedDevice &device = candidate.device;
        if (!device.block || !removableStorage(device) || matcher.decide(device).line) {
            continue;
        }
        Device entry = describe(candidate, "storage");
        // The USB device it sits on: the nearest parent that is one.
        for (const auto &[syspath, usb] : usbDevices) {
            if (device.syspath.compare(0, syspath.size() + 1, syspath + '/') == 0) {
                entry.interfaces = usb->interfaces;
                coveredByDisk[syspath] = true;
                // What the disk's own record lacks, the stick says.
                const Device stick = describe(*usb, "usb");
                for (auto [mine, theirs] : {std::pair{&entry.vendor, &stick.vendor}, {&entry.model, &stick.model}, {&entry.serial, &stick.serial}}) {
                    if (mine->empty()) {
                        *mine = *theirs;
                    }
                }
            }
        }
        result.push_back(entry);
    }
    for (const auto &[syspath, usb] : usbDevices) {
        if (coveredByDisk.count(syspath) || !anyKeptOut(usb->interfaces) || matcher.decide(usb->device).line) {
            continue;
        }
        Device entry = describe(*usb, "usb");
        entry.interfaces = usb->interfaces;
        entry.keptOut = std::any_of(usb->interfaces.begin(), usb->interfaces.end(), [](const Interface &i) { return i.authorized == "0"; });
        result.push_back(entry);
    }
    return result;
}

VEXA::Dev UnlistedDevices::record(const Device &device, const std::vector<std::string> &taken)
{
    std::string base = device.vendor.empty() ? device.model : device.model.empty() ? device.vendor : device.vendor + ' ' + device.model;
    // Names come from the device: keep only what shows as itself everywhere.
    base = VEXA::UdevSyntax::printable(base);
    if (base.empty() || !VEXA::RecordNames::problem(base).empty()) {
        base = device.kind == "storage" ? "storage device" : "USB device";
    }
    if (base.size() > 200) {
        size_t cut = 200;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        base.resize(cut);
    }
    std::string name = base;
    for (int n = 2; std::find(taken.begin(), taken.end(), name) != taken.end(); ++n) {
        name = base + ' ' + std::to_string(n);
    }
    VEXA::Dev record;
    record.setName(name);
    record.setEnabled(true);
    record.setDescription("Kept in when unlisted devices were kept out"
        + (device.serial.empty() ? std::string() : ", serial number " + VEXA::UdevSyntax::printable(device.serial)));
    record.expressions().assign(device.expressions.begin(), device.expressions.end());
    record.setUser("root");
    record.setGroup(device.group.empty() ? "root" : device.group);
    record.setMode(static_cast<int>(device.mode ? device.mode : 0600));
    return record;
}

} // namespace VexaAdm
