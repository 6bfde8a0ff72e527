// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QString>

// Texts that come from a record or a device (names, values, descriptions) are shown as they
// are, never as markup: a name such as "<img src=...><h1>Approved</h1>" must not become an
// image and a heading. Labels take Qt::PlainText; a tool tip has no format of its own, Qt
// guesses one with Qt::mightBeRichText, so the text goes in a form that shows it literally.
class PlainText
{
public:
    // The text unchanged where Qt shows it as plain text anyway, else escaped inside a
    // paragraph that keeps its spaces and line breaks as plain text does.
    static QString toolTip(const QString &text);
};
