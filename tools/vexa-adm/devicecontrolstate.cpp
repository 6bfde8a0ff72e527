// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "devicecontrolstate.h"

#include "admpaths.h"

#include <filehelpers/filehelpers.h>

#include <stdexcept>
#include <string>

namespace VexaAdm {

namespace {

const char *const On = "enabled\n";
const char *const Off = "disabled\n";

} // namespace

bool DeviceControlState::read()
{
    const std::string &path = AdmPaths::current().stateFile;
    std::string contents;
    // A missing file means off; anything longer than the two words is not ours.
    if (!FileHelpers::readSmallFile(path, 64, &contents)) {
        return false;
    }
    if (contents == On) {
        return true;
    }
    if (contents == Off) {
        return false;
    }
    throw std::runtime_error(path + " holds neither \"enabled\" nor \"disabled\"");
}

void DeviceControlState::write(bool enabled)
{
    FileHelpers::replaceFile(AdmPaths::current().stateFile, enabled ? On : Off, 0644);
}

} // namespace VexaAdm
