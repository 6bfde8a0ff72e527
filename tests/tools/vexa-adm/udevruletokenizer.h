// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <string>
#include <vector>

// Reads a rules file the way udevd 252 splits it: comment and empty lines dropped, lines
// ending in a backslash joined, each line a list of KEY[{ATTR}] OP "VALUE" tokens separated
// by commas and white space, with \" unescaped inside plain values and e"..." values
// C-unescaped. Whatever udevd would run or jump to (RUN, PROGRAM, IMPORT, GOTO, LABEL)
// shows up as a token here, so a test can see it.
class UdevRuleTokenizer
{
public:
    struct Token
    {
        std::string key;
        std::string attr;
        bool hasAttr = false;
        std::string op;
        std::string value;

        std::string toString() const;
        bool operator==(const Token &other) const;
    };
    using Line = std::vector<Token>;

    // False with *error ("line N: ...") when udevd would reject a line.
    static bool tokenize(const std::string &file, std::vector<Line> *lines, std::string *error);

    // The record lines of a rendered file as udev meets them. A run of lines that share their
    // SUBSYSTEM== and KERNEL== matches starts with one guard line per match (its negation and
    // a GOTO to the run's end), holds two or more record lines without those matches and ends
    // with its label; here each line of the run gets the guards' matches back, first. Any
    // other GOTO or LABEL, or a run that is not closed, gives one line of one TOKENIZER_ERROR
    // token instead.
    static std::vector<Line> recordLines(const std::vector<Line> &lines);
};
