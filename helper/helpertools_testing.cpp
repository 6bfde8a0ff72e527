// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "helpertools_testing.h"
#include "helpertools_p.h"

void HelperToolsTesting::setToolPaths(const QString &admin, const QString &mac)
{
    HelperToolsInternal::Overrides overrides = HelperToolsInternal::overrides().get();
    overrides.adminTool = admin;
    overrides.macTool = mac;
    HelperToolsInternal::overrides().set(overrides);
}

void HelperToolsTesting::setToolTimeoutMs(int ms)
{
    HelperToolsInternal::Overrides overrides = HelperToolsInternal::overrides().get();
    overrides.timeoutMs = ms;
    HelperToolsInternal::overrides().set(overrides);
}

void HelperToolsTesting::reset()
{
    HelperToolsInternal::overrides().set(HelperToolsInternal::Overrides());
}
