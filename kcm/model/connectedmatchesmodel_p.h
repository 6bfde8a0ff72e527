// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <testhook.h>

#include <vexa/connecteddevice.h>

#include <functional>
#include <string>
#include <vector>

namespace ConnectedMatchesModelInternal {

// Reads the connected devices; false with *error set when they cannot be read.
using Reader = std::function<bool(std::vector<VEXA::ConnectedDevice> *devices, std::string *error)>;

// Empty: the connected devices are read through libudev. Only the test seam
// (connectedmatchesmodel_testing.cpp, not part of the module) installs a reader instead.
TestHook<Reader> &reader();

} // namespace ConnectedMatchesModelInternal
