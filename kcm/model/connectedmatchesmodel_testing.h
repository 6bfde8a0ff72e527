// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <vexa/connecteddevice.h>

#include <string>
#include <vector>

// Test seam: only tests include this header. Models read the devices given here instead of
// those libudev knows, each time they read (at construction and after udev events, which
// tests send through SelectAttrDialogTesting's event feed), until resetConnectedDevices().
namespace ConnectedMatchesModelTesting {

void setConnectedDevices(const std::vector<VEXA::ConnectedDevice> &devices);
// The next reads fail with this error.
void setUnreadable(const std::string &error);
void resetConnectedDevices();

} // namespace ConnectedMatchesModelTesting
