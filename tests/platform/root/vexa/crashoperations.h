// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <vexa/devicesfile.h>

#include <cstdio>
#include <string>

// A fixed, endless sequence of device writes, shared by the writer that gets killed and by
// the test that replays it to know the state before and after each step. Descriptions of
// varying length make the file's size change with every step.
inline std::string crashDeviceName(long index)
{
    char name[32];
    std::snprintf(name, sizeof name, "dev-%06ld", index);
    return name;
}

inline VEXA::Dev crashDevice(long index)
{
    VEXA::Dev device;
    device.setName(crashDeviceName(index));
    device.setEnabled(index % 2 == 0);
    device.setDescription(std::string(static_cast<size_t>((index * 7919) % 3000), static_cast<char>('a' + index % 26)));
    device.setUser("root");
    device.setGroup("plugdev");
    device.setMode(0660);
    device.setLev(static_cast<unsigned char>(index % 256));
    device.setCat((1UL << 63) | static_cast<unsigned long>(index));
    device.setSuccAudit(static_cast<unsigned int>(index));
    device.expressions() = {"SUBSYSTEM==\"usb\"", "ATTRS{serial}==\"" + std::to_string(index) + "\""};
    return device;
}

inline void applyCrashOperation(VEXA::DevicesFile &file, long index)
{
    const long added = index - index % 4;
    VEXA::Dev device = crashDevice(added);
    const std::string renamed = crashDeviceName(added) + "-r";
    device.setName(renamed);
    switch (index % 4) {
    case 0:
        file.add(crashDevice(index));
        break;
    case 1:
        device.setMode(static_cast<int>(index % 512));
        file.update(crashDeviceName(added), device);
        break;
    case 2:
        device.setMode(static_cast<int>(index % 512));
        device.setDescription("changed " + std::to_string(index));
        file.update(renamed, device);
        break;
    case 3:
        // Every fourth record stays, so the file grows slowly.
        if (index % 16 == 3) {
            device.setMode(0600);
            device.rules() = {"kept"};
            file.update(renamed, device);
        } else {
            file.remove(renamed);
        }
        break;
    }
}
