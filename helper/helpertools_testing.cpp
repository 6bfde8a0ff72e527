// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "helpertools_testing.h"
#include "helpertools_p.h"

// Writes each setting straight into the shared overrides object, so it stays in force for later
// runs until it is set again or reset() assigns a default-constructed one.
void HelperToolsTesting::setToolPaths(const QString &admin, const QString &mac)
{
    HelperToolsInternal::overrides().adminTool = admin;
    HelperToolsInternal::overrides().macTool = mac;
}

void HelperToolsTesting::setToolTimeoutMs(int ms)
{
    HelperToolsInternal::overrides().timeoutMs = ms;
}

void HelperToolsTesting::reset()
{
    HelperToolsInternal::overrides() = HelperToolsInternal::Overrides();
}
