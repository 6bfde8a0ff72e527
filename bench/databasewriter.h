// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QString>

// Writes a generated device-access database straight in the library's file format: adding
// 100,000 devices one by one through the library would rewrite the file every time.
// Every device has 5 expressions and links 3 existing rules; every rule has 3 expressions.
class DatabaseWriter
{
public:
    static bool write(const QString &directory, int devices, int rules);

    DatabaseWriter() = delete;
};
