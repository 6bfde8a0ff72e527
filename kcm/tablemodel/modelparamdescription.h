// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QString>

// One column of a table: the key the adapter reads and writes, and its translated header.
struct ModelParamDescription
{
    QString param;
    QString title;
};
