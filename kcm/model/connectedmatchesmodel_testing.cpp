// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "connectedmatchesmodel_testing.h"

#include "connectedmatchesmodel_p.h"

void ConnectedMatchesModelTesting::setConnectedDevices(const std::vector<VEXA::ConnectedDevice> &devices)
{
    ConnectedMatchesModelInternal::reader().set([devices](std::vector<VEXA::ConnectedDevice> *out, std::string *) {
        *out = devices;
        return true;
    });
}

void ConnectedMatchesModelTesting::setUnreadable(const std::string &error)
{
    ConnectedMatchesModelInternal::reader().set([error](std::vector<VEXA::ConnectedDevice> *, std::string *out) {
        *out = error;
        return false;
    });
}

void ConnectedMatchesModelTesting::resetConnectedDevices()
{
    ConnectedMatchesModelInternal::reader().set({});
}
