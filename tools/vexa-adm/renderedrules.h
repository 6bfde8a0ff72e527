// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <common/result.h>

#include <vexa/devicematcher.h>

#include <string>
#include <vector>

namespace VexaAdm {

// Reads back a rules file that vexa-adm wrote, to learn which devices its lines can reach
// (before it is replaced) and what they give them (for "status"). Only the form the renderer
// writes is read: KEY{attr}OP"value" tokens separated by ", ", values without quotes.
class RenderedRules
{
public:
    struct Token
    {
        std::string key;
        std::string attr;
        std::string op;
        std::string value;
    };

    struct Line
    {
        int number = 0; // in the file, from 1
        // What the line matches on, without the tool's own ENV{VEXA_*} bookkeeping.
        std::vector<Token> matches;
        std::string device;
        std::string rule; // empty when the device links none
        std::string owner;
        std::string group;
        std::string mode; // as written, e.g. "0640"
    };

    // The tokens of one line in the written form, or false.
    static bool tokens(const std::string &line, std::vector<Token> *tokens);
    // A token as written: KEY{attr}OP"value".
    static std::string text(const Token &token);

    // The lines that control a device (they assign OWNER), each with the matches of the runs
    // it stands in (see UdevRulesRenderer::render) among its own. Fails, naming the line, when
    // the text is not in the written form. firstNumber is the number of the text's first line,
    // for a part of a file.
    static Tools::Result<std::vector<Line>> parse(const std::string &text, int firstNumber = 1);

    // What replacing the text before by after changes: the lines of each that lie between the
    // longest run of whole lines both start with and the longest both end with. A device that
    // no line of either part reaches meets the same lines in the same order after the replace,
    // and so keeps what udev gave it. When they start inside a run, both begin with the run's
    // guard lines (from the shared start), which firstNumber counts too.
    struct Difference
    {
        std::string before;
        std::string after;
        int firstNumber = 1; // of the first line of both parts, in their files
    };
    static Difference difference(const std::string &before, const std::string &after);

    // The same for a file; a missing file has no lines. Fails, saying why, when it cannot be
    // read or is not in the written form.
    static Tools::Result<std::vector<Line>> readFile(const std::string &path);

    // The subsystem patterns (fnmatch) to which a line's own SUBSYSTEM== (or
    // ENV{SUBSYSTEM}==) match restricts it; empty when it names none and so can match a
    // device of any subsystem.
    static std::vector<std::string> subsystems(const Line &line);

    // The patterns of a line's SUBSYSTEMS== match: it can match only a device that is, or has
    // a parent, of one of these subsystems. Empty when it has none, or one that an empty
    // alternative makes match a parent without a subsystem.
    static std::vector<std::string> parentSubsystems(const Line &line);

    // The lines as the shared matcher takes them; fails, naming the line, when one holds a
    // match that no record can hold.
    static Tools::Result<std::vector<VEXA::DeviceMatcher::Line>> matcherLines(const std::vector<Line> &lines);
};

} // namespace VexaAdm
