// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QString>

class QAbstractItemView;
class QLabel;
class QModelIndex;
class QWidget;

// What a person sees of an item view's tool tips.
class ToolTipProbe
{
public:
    // Hovers the cell as the mouse does and returns the tip window that Qt opened over it, or
    // null when none opened.
    static QLabel *show(QAbstractItemView *view, const QModelIndex &index);

    // The label's text as it renders it: with its markup applied where it takes the text as
    // rich text (an image then gives U+FFFC, a heading only its words).
    static QString rendered(const QLabel *label);

    // Whether the label is one line high, as a plain text of one line is; a heading or an
    // image makes it taller.
    static bool oneLineHigh(const QLabel *label);

    // Saves a picture of the window into the directory that DEVICERULES_SCREENSHOT_DIR names,
    // for looking at; nothing when it is not set.
    static void saveShot(QWidget *window, const QString &name);
};
