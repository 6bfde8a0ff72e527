// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QStringList>

class QWidget;

// Apply's question before a change that gives devices of the graphical seat their own owner,
// group and mode: the login screen and the desktop may then no longer open them.
class SeatConfirmation
{
public:
    // The seat's devices that the records edited on the page take, as its editors match them.
    static QStringList seatDevices(QWidget *page);

    // True when the page's edits take none of them, or the user chose to apply anyway.
    static bool confirm(QWidget *page);
    // The same question about these devices; true at once when there are none.
    static bool confirmDevices(const QStringList &devices);
};
