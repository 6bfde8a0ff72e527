// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "helpertools_testing.h"
#include "helpertools.h"

void HelperToolsTesting::setToolPaths(const QString &admin, const QString &mac)
{
    HelperTools::s_adminToolOverride = admin;
    HelperTools::s_macToolOverride = mac;
}

void HelperToolsTesting::setToolTimeoutMs(int ms)
{
    HelperTools::s_timeoutOverride = ms;
}

void HelperToolsTesting::reset()
{
    HelperTools::s_adminToolOverride.clear();
    HelperTools::s_macToolOverride.clear();
    HelperTools::s_timeoutOverride = 0;
}
