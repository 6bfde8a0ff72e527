// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "renderedrules.h"

#include "udevrulesrenderer.h"

#include <filehelpers/filehelpers.h>

#include <vexa/udevsyntax.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

namespace VexaAdm {

namespace {

// Reads udev rules text back into lines that tell which matches lead to which owner, group and
// mode. Text is split into lines, each line into tokens of key, optional attribute, operator and
// quoted value, and the tokens are sorted into matches and assignments. The grammar is strict: one
// line out of form fails the whole parse, with its number in the message. A separate comparison
// cuts two versions of a text down to the whole lines in which they differ, with the number needed
// to parse such a piece as part of its file.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// One line into tokens, or false.
bool tokenize(const std::string &text, std::vector<RenderedRules::Token> *tokens)
{
    // ATTR{serial}=="7" becomes key ATTR, attribute serial, operator == and value 7. Tokens are
    // appended, so the caller must pass an empty list.
    size_t pos = 0;
    for (;;) {
        while (pos < text.size() && (isSpace(text[pos]) || text[pos] == ',')) {
            ++pos;
        }
        if (pos == text.size()) {
            // A line of nothing but blanks and commas has no token and is refused.
            return !tokens->empty();
        }
        RenderedRules::Token token;
        while (pos < text.size() && ((text[pos] >= 'A' && text[pos] <= 'Z') || text[pos] == '_')) {
            token.key += text[pos++];
        }
        if (token.key.empty()) {
            return false;
        }
        if (pos < text.size() && text[pos] == '{') {
            const size_t close = text.find('}', pos);
            if (close == std::string::npos) {
                return false;
            }
            token.attr = text.substr(pos + 1, close - pos - 1);
            pos = close + 1;
        }
        // The two-character operators come before "=": tried first, "=" would match the start of
        // "==", and the second "=" would then fail the test for an opening quote.
        for (const char *op : {"==", "!=", "+=", "-=", ":=", "="}) {
            if (text.compare(pos, std::strlen(op), op) == 0) {
                token.op = op;
                break;
            }
        }
        if (token.op.empty()) {
            return false;
        }
        pos += token.op.size();
        if (pos >= text.size() || text[pos] != '"') {
            return false;
        }
        // The value runs to the next quote and a backslash has no special meaning, so a value
        // cannot hold a quote.
        const size_t close = text.find('"', pos + 1);
        if (close == std::string::npos) {
            return false;
        }
        token.value = text.substr(pos + 1, close - pos - 1);
        pos = close + 1;
        // Something must separate two tokens: text directly after the closing quote makes the line
        // invalid.
        if (pos < text.size() && !isSpace(text[pos]) && text[pos] != ',') {
            return false;
        }
        tokens->push_back(std::move(token));
    }
}

// udev's "a|b" alternatives of a value; each is a pattern of its own.
std::vector<std::string> alternatives(const std::string &value)
{
    std::vector<std::string> patterns;
    size_t start = 0;
    for (;;) {
        const size_t bar = value.find('|', start);
        const std::string pattern = value.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (!pattern.empty()) {
            patterns.push_back(pattern);
        }
        if (bar == std::string::npos) {
            return patterns;
        }
        start = bar + 1;
    }
}

bool isMatch(const RenderedRules::Token &token)
{
    return token.op == "==" || token.op == "!=";
}

// A guard line of a run: the negation of a match its lines share, and a GOTO past them.
bool isGuard(const std::vector<RenderedRules::Token> &tokens)
{
    return tokens.size() == 2 && tokens[0].op == "!=" && tokens[1].key == "GOTO" && tokens[1].value == UdevRulesRenderer::RunEndLabel;
}

bool isRunEnd(const std::vector<RenderedRules::Token> &tokens)
{
    return tokens.size() == 1 && tokens[0].key == "LABEL" && tokens[0].value == UdevRulesRenderer::RunEndLabel;
}

// The guard lines of the run in which the first length bytes of text end, with their
// newlines; empty when they end in none. Found from the back by the texts the renderer writes,
// without reading every line of a long run.
std::string enclosingGuards(const std::string &text, size_t length)
{
    const std::string label = std::string("\nLABEL=\"") + UdevRulesRenderer::RunEndLabel + "\"\n";
    const std::string jump = std::string(", GOTO=\"") + UdevRulesRenderer::RunEndLabel + "\"\n";
    if (length < jump.size()) {
        return {};
    }
    // Both name the label, which nothing else holds: one forward search finds them all (the
    // library's memmem is many times quicker than a backward search of every position).
    const std::string name = std::string("\"") + UdevRulesRenderer::RunEndLabel + "\"\n";
    size_t lastJump = std::string::npos;
    size_t lastLabel = std::string::npos;
    for (const char *at = text.data(), *end = text.data() + length;;) {
        const void *found = ::memmem(at, size_t(end - at), name.data(), name.size());
        if (!found) {
            break;
        }
        const size_t position = size_t(static_cast<const char *>(found) - text.data());
        const size_t nameEnd = position + name.size();
        if (position + name.size() >= jump.size() && text.compare(nameEnd - jump.size(), jump.size(), jump) == 0) {
            lastJump = nameEnd - jump.size();
        } else if (nameEnd >= label.size() && text.compare(nameEnd - label.size(), label.size(), label) == 0) {
            lastLabel = nameEnd - label.size();
        }
        at = text.data() + nameEnd;
    }
    if (lastJump == std::string::npos || (lastLabel != std::string::npos && lastLabel > lastJump)) {
        return {};
    }
    // Back over the block of guard lines that ends there.
    const size_t blockEnd = lastJump + jump.size();
    size_t blockStart = blockEnd;
    std::vector<RenderedRules::Token> tokens;
    while (blockStart > 0) {
        const size_t newline = blockStart < 2 ? std::string::npos : text.rfind('\n', blockStart - 2);
        const size_t start = newline == std::string::npos ? 0 : newline + 1;
        tokens.clear();
        if (!tokenize(text.substr(start, blockStart - 1 - start), &tokens) || !isGuard(tokens)) {
            break;
        }
        blockStart = start;
    }
    return text.substr(blockStart, blockEnd - blockStart);
}

} // namespace

bool RenderedRules::tokens(const std::string &line, std::vector<Token> *tokens)
{
    return tokenize(line, tokens);
}

std::string RenderedRules::text(const Token &token)
{
    std::string text = token.key;
    if (!token.attr.empty()) {
        text += '{' + token.attr + '}';
    }
    return text + token.op + '"' + token.value + '"';
}

Tools::Result<std::vector<RenderedRules::Line>> RenderedRules::parse(const std::string &text, int firstNumber)
{
    std::vector<Line> lines;
    std::istringstream stream(text);
    std::string content;
    int number = firstNumber - 1;
    std::vector<Token> tokens;
    // The matches of the run the line stands in: each guard line's test, turned back.
    std::vector<Token> guards;
    while (std::getline(stream, content)) {
        ++number;
        size_t first = 0;
        while (first < content.size() && isSpace(content[first])) {
            ++first;
        }
        if (first == content.size() || content[first] == '#') {
            continue;
        }
        // Reused: a rendered file has thousands of lines of a dozen tokens each.
        tokens.clear();
        if (!tokenize(content, &tokens)) {
            return Tools::Result<std::vector<Line>>::failure("line " + std::to_string(number) + " is not in the form vexa-adm writes");
        }
        if (isGuard(tokens)) {
            guards.push_back(std::move(tokens[0]));
            guards.back().op = "==";
            continue;
        }
        if (isRunEnd(tokens)) {
            guards.clear();
            continue;
        }
        Line line;
        line.number = number;
        line.matches = guards;
        bool controls = false;
        for (Token &token : tokens) {
            if (isMatch(token)) {
                if (!(token.key == "ENV" && token.attr.compare(0, 5, "VEXA_") == 0)) {
                    line.matches.push_back(std::move(token));
                }
            } else if (token.key == "OWNER") {
                controls = true;
                line.owner = token.value;
            } else if (token.key == "GROUP") {
                line.group = token.value;
            } else if (token.key == "MODE") {
                line.mode = token.value;
            } else if (token.key == "ENV" && token.attr == UdevRulesRenderer::DeviceProperty) {
                line.device = token.value;
            } else if (token.key == "ENV" && token.attr == UdevRulesRenderer::RuleProperty) {
                line.rule = token.value;
            }
        }
        if (controls) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

RenderedRules::Difference RenderedRules::difference(const std::string &before, const std::string &after)
{
    Difference result;
    const size_t shorter = std::min(before.size(), after.size());
    // Files of megabytes, mostly the same: compared a block at a time, then byte by byte in
    // the block where they part.
    constexpr size_t Block = 4096;
    size_t same = 0;
    while (same + Block <= shorter && std::memcmp(before.data() + same, after.data() + same, Block) == 0) {
        same += Block;
    }
    while (same < shorter && before[same] == after[same]) {
        ++same;
    }
    if (same == before.size() && same == after.size()) {
        return result;
    }
    // Back to the start of the line in which they part.
    const size_t newline = same == 0 ? std::string::npos : before.rfind('\n', same - 1);
    const size_t start = newline == std::string::npos ? 0 : newline + 1;

    // The common end, within what follows the common start in both.
    const size_t tailRoom = std::min(before.size(), after.size()) - start;
    size_t tail = 0;
    while (tail + Block <= tailRoom && std::memcmp(before.data() + before.size() - tail - Block, after.data() + after.size() - tail - Block, Block) == 0) {
        tail += Block;
    }
    while (tail < tailRoom && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
        ++tail;
    }
    size_t beforeEnd = before.size() - tail;
    size_t afterEnd = after.size() - tail;
    const bool lineStart = (beforeEnd == start || before[beforeEnd - 1] == '\n') && (afterEnd == start || after[afterEnd - 1] == '\n');
    if (!lineStart) {
        // On to the next line start, which the shared end has at the same place in both.
        const size_t next = before.find('\n', beforeEnd);
        const size_t skip = next == std::string::npos ? tail : next + 1 - beforeEnd;
        beforeEnd += skip;
        afterEnd += skip;
    }
    // Lines inside a run lack the matches its guard lines hold; both parts get them, from the
    // shared start, so that they reach no more devices than the whole file's lines do.
    const std::string guards = enclosingGuards(before, start);
    const int guardLines = static_cast<int>(std::count(guards.begin(), guards.end(), '\n'));
    result.before = guards + before.substr(start, beforeEnd - start);
    result.after = guards + after.substr(start, afterEnd - start);
    result.firstNumber = 1 + static_cast<int>(std::count(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(start), '\n')) - guardLines;
    return result;
}

Tools::Result<std::vector<RenderedRules::Line>> RenderedRules::readFile(const std::string &path)
{
    std::string contents;
    try {
        if (!FileHelpers::readSmallFile(path, std::numeric_limits<size_t>::max(), &contents)) {
            return std::vector<Line>();
        }
    } catch (const FileHelpers::Error &e) {
        return Tools::Result<std::vector<Line>>::failure(e.what());
    }
    Tools::Result<std::vector<Line>> lines = parse(contents);
    if (!lines) {
        return Tools::Result<std::vector<Line>>::failure(path + ": " + lines.message());
    }
    return lines;
}

std::vector<std::string> RenderedRules::subsystems(const Line &line)
{
    for (const Token &token : line.matches) {
        // ENV{SUBSYSTEM} is the same value as SUBSYSTEM: udev sets the property from it.
        if (token.op == "==" && (token.key == "SUBSYSTEM" || (token.key == "ENV" && token.attr == "SUBSYSTEM"))) {
            return alternatives(token.value);
        }
    }
    return {};
}

std::vector<std::string> RenderedRules::parentSubsystems(const Line &line)
{
    for (const Token &token : line.matches) {
        if (token.op == "==" && token.key == "SUBSYSTEMS") {
            // An empty alternative matches a parent without a subsystem, such as the root of
            // every PCI device: that narrows nothing.
            const std::string &value = token.value;
            if (value.empty() || value.front() == '|' || value.back() == '|' || value.find("||") != std::string::npos) {
                return {};
            }
            return alternatives(value);
        }
    }
    return {};
}

Tools::Result<std::vector<VEXA::DeviceMatcher::Line>> RenderedRules::matcherLines(const std::vector<Line> &lines)
{
    std::vector<VEXA::DeviceMatcher::Line> result;
    for (const Line &line : lines) {
        VEXA::DeviceMatcher::Line matcherLine;
        for (const Token &token : line.matches) {
            // Each match was written from a record's expression, whose stored form this is.
            const std::string text = token.key + (token.attr.empty() ? "" : '{' + token.attr + '}') + token.op + '"' + token.value + '"';
            VEXA::MatchExpression expression;
            std::string why;
            if (!expression.parse(text, &why)) {
                return Tools::Result<std::vector<VEXA::DeviceMatcher::Line>>::failure(
                    "line " + std::to_string(line.number) + ": match " + VEXA::UdevSyntax::printable(text) + ' ' + why);
            }
            matcherLine.matches.push_back(expression);
        }
        matcherLine.device = line.device;
        matcherLine.rule = line.rule;
        matcherLine.owner = line.owner;
        matcherLine.group = line.group;
        matcherLine.mode = static_cast<int>(std::strtol(line.mode.c_str(), nullptr, 8));
        matcherLine.number = line.number;
        result.push_back(std::move(matcherLine));
    }
    return result;
}

} // namespace VexaAdm
