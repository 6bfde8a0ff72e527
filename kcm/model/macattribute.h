// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QString>

// One level or one category of the MAC label database, as a table row.
struct MacAttribute
{
    QString name;
    // A level's number, or a category's bit index in the category mask.
    int rank = 0;
    // False only for the placeholder row returned when the label database cannot be read.
    bool valid = false;
    // For a category row: whether the device being edited has the category.
    bool checked = false;
};
