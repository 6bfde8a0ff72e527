// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

// Whether the tests that run the real udevadm in udevsandbox.sh can run here.
class SandboxCheck
{
public:
    // Why not ("needs root, ..."), or empty when they can.
    static QByteArray missing(const QString &sandbox);
};
