// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "macattribute.h"

#include <QList>

#include <optional>

// A device's mandatory-access label: level number and 64-bit category mask.
class MacAttributes
{
public:
    MacAttributes(int macLevel = 0, unsigned long long category = 0);

    int macLevel() const;
    void setMacLevel(int macLevel);
    unsigned long long category() const;
    void setCategory(const unsigned long long &category);

    // Every level of the label database in database order, or one placeholder row
    // (valid false) when the database cannot be read.
    static QList<MacAttribute> levels();
    // Every category with a non-zero mask in database order, or the placeholder row.
    static QList<MacAttribute> categories();
    // The bit index of a single-bit mask (0..63). With several bits set, the first set bit
    // the binary search probes. A zero mask has no bit and gives -1.
    static int toCategoryValue(unsigned long long mask);
    // Asks the helper ("mac_check_enabled"); any failure counts as MAC off. Inside an
    // AnswerScope only the first call asks.
    static bool macIsEnabled();

    // While one lives, macIsEnabled() asks the helper once and gives every later caller that
    // answer: each ask runs the MAC status tool, and the values of one request (the level
    // and the categories) must not follow a switch made between two asks. Scopes nest; the
    // outermost one keeps the answer. Only for the GUI thread.
    class AnswerScope
    {
    public:
        AnswerScope();
        ~AnswerScope();
        AnswerScope(const AnswerScope &) = delete;
        AnswerScope &operator=(const AnswerScope &) = delete;

    private:
        friend class MacAttributes;
        bool m_outermost;
        std::optional<bool> m_answer;
    };

private:
    static bool askMacEnabled();

    int m_macLevel;
    unsigned long long m_category;
};
