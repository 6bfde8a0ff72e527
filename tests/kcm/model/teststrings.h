// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QStringList>

#include <initializer_list>

// A string list from UTF-8 literals, for compact test tables.
inline QStringList strings(std::initializer_list<const char *> list)
{
    QStringList result;
    for (const char *text : list) {
        result << QString::fromUtf8(text);
    }
    return result;
}
