// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "udevruletokenizer.h"

#include <udevrulesrenderer.h>

#include <cctype>
#include <cstring>
#include <sstream>

namespace {

bool isWhite(char c)
{
    // Counting the carriage return keeps the end of a CRLF line out of the tokens.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// C-style unescaping of e"..." values, as far as needed to see what udevd would get.
bool cUnescape(const std::string &in, std::string *out)
{
    // Appends to *out, so the caller clears it first. When this returns false, *out keeps what was
    // unescaped up to the bad sequence.
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            *out += in[i];
            continue;
        }
        // Moves from the backslash to the character it escapes; a backslash with nothing after it
        // is an error.
        if (++i == in.size()) {
            return false;
        }
        switch (in[i]) {
        case 'n':
            *out += '\n';
            break;
        case 't':
            *out += '\t';
            break;
        case 'r':
            *out += '\r';
            break;
        case '\\':
        case '"':
        case '\'':
            *out += in[i];
            break;
        case 'x':
            // With i on the x, both digits must lie inside the string: for \x41 they are in[i + 1]
            // = 4 and in[i + 2] = 1, which give the character A. The casts matter because
            // isxdigit() is undefined for negative char values.
            if (i + 2 >= in.size() || !std::isxdigit(static_cast<unsigned char>(in[i + 1])) || !std::isxdigit(static_cast<unsigned char>(in[i + 2]))) {
                return false;
            }
            *out += static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16));
            // Stops on the second digit; the loop's own ++i then steps past it.
            i += 2;
            break;
        default:
            return false;
        }
    }
    return true;
}

// One token from line[*pos]; 0 at the end of the line, -1 on a syntax error.
int nextToken(const std::string &line, size_t *pos, UdevRuleTokenizer::Token *token, std::string *error)
{
    // Works on a copy: *pos moves only when a whole token was read, so after an error it still
    // names where that token began.
    size_t i = *pos;
    while (i < line.size() && (isWhite(line[i]) || line[i] == ',')) {
        ++i;
    }
    if (i == line.size()) {
        return 0;
    }

    const size_t keyBegin = i;
    for (;; ++i) {
        if (i == line.size()) {
            *error = "key without operator";
            return -1;
        }
        if (isWhite(line[i]) || line[i] == '=' || line[i] == '{') {
            break;
        }
        // One of these characters ends the key only when "=" follows, so KERNEL!="x" gives the key
        // KERNEL, while a lone "-" or ":" stays part of the key.
        if (std::strchr("+-!:", line[i]) && i + 1 < line.size() && line[i + 1] == '=') {
            break;
        }
    }
    token->key = line.substr(keyBegin, i - keyBegin);
    // The caller passes the same token again and again, so what the last one left in the attribute
    // has to go.
    token->hasAttr = false;
    token->attr.clear();
    if (line[i] == '{') {
        const size_t close = line.find('}', i + 1);
        if (close == std::string::npos) {
            *error = "unterminated {attribute}";
            return -1;
        }
        token->hasAttr = true;
        token->attr = line.substr(i + 1, close - i - 1);
        i = close + 1;
    }
    while (i < line.size() && isWhite(line[i])) {
        ++i;
    }

    // "==" has to be tried before "=". Otherwise KERNEL=="x" would match "=" and leave the second
    // "=" where the opening quote is expected.
    static const char *const operators[] = {"==", "!=", "+=", "-=", ":=", "="};
    token->op.clear();
    for (const char *op : operators) {
        if (line.compare(i, std::strlen(op), op) == 0) {
            token->op = op;
            break;
        }
    }
    if (token->op.empty()) {
        *error = "no operator after " + token->key;
        return -1;
    }
    i += token->op.size();
    while (i < line.size() && isWhite(line[i])) {
        ++i;
    }

    const bool escaped = i < line.size() && line[i] == 'e';
    i += escaped ? 1 : 0;
    if (i >= line.size() || line[i] != '"') {
        *error = "value of " + token->key + " is not in double quotes";
        return -1;
    }
    ++i;
    std::string raw;
    for (;; ++i) {
        if (i >= line.size()) {
            *error = "unterminated value of " + token->key;
            return -1;
        }
        if (line[i] == '"') {
            break;
        }
        if (line[i] == '\\' && i + 1 < line.size() && (escaped || line[i + 1] == '"')) {
            if (!escaped) {
                ++i; // plain values only unescape \"
            } else {
                raw += line[i++];
            }
        }
        raw += line[i];
    }
    ++i;
    token->value.clear();
    if (escaped) {
        if (!cUnescape(raw, &token->value)) {
            *error = "invalid escape in value of " + token->key;
            return -1;
        }
    } else {
        token->value = raw;
    }
    if (i < line.size() && !isWhite(line[i]) && line[i] != ',') {
        *error = "value of " + token->key + " is followed by '" + line[i] + "'";
        return -1;
    }
    *pos = i;
    return 1;
}

} // namespace

std::string UdevRuleTokenizer::Token::toString() const
{
    return key + (hasAttr ? "{" + attr + "}" : std::string()) + op + "\"" + value + "\"";
}

bool UdevRuleTokenizer::Token::operator==(const Token &other) const
{
    return key == other.key && hasAttr == other.hasAttr && attr == other.attr && op == other.op && value == other.value;
}

bool UdevRuleTokenizer::tokenize(const std::string &file, std::vector<Line> *lines, std::string *error)
{
    std::istringstream in(file);
    std::string physical;
    std::string logical;
    int number = 0;
    int firstNumber = 0;
    while (std::getline(in, physical)) {
        ++number;
        // Comments and empty lines are looked for only where a logical line begins. A "#" at the
        // start of a continued line is ordinary text of the joined line, and errors name the first
        // physical line.
        if (logical.empty()) {
            firstNumber = number;
            size_t begin = 0;
            while (begin < physical.size() && isWhite(physical[begin])) {
                ++begin;
            }
            if (begin == physical.size() || physical[begin] == '#') {
                continue;
            }
        }
        if (!physical.empty() && physical.back() == '\\') {
            physical.pop_back();
            logical += physical;
            continue;
        }
        logical += physical;

        Line line;
        size_t pos = 0;
        Token token;
        std::string problem;
        int result;
        while ((result = nextToken(logical, &pos, &token, &problem)) == 1) {
            line.push_back(token);
        }
        if (result < 0) {
            *error = "line " + std::to_string(firstNumber) + ": " + problem;
            return false;
        }
        // Lines are appended as they are read, so after a failure *lines holds those before the
        // bad one.
        lines->push_back(line);
        logical.clear();
    }
    if (!logical.empty()) {
        *error = "line " + std::to_string(firstNumber) + ": continuation at the end of the file";
        return false;
    }
    return true;
}

std::vector<UdevRuleTokenizer::Line> UdevRuleTokenizer::recordLines(const std::vector<Line> &lines)
{
    const std::string label = VexaAdm::UdevRulesRenderer::RunEndLabel;
    const auto broken = [](const std::string &why) { return std::vector<Line>{{Token{"TOKENIZER_ERROR", {}, false, {}, why}}}; };
    std::vector<Line> records;
    Line guards;
    size_t inRun = 0;
    bool open = false;
    for (const Line &line : lines) {
        const bool guard = line.size() == 2 && (line[0].key == "SUBSYSTEM" || line[0].key == "KERNEL") && !line[0].hasAttr && line[0].op == "!="
            && line[1].key == "GOTO" && line[1].op == "=" && line[1].value == label;
        if (guard) {
            if (open && inRun > 0) {
                return broken("a guard line inside a run");
            }
            open = true;
            Token match = line[0];
            match.op = "==";
            guards.push_back(match);
            continue;
        }
        if (line.size() == 1 && line[0].key == "LABEL" && line[0].value == label) {
            if (!open || inRun < 2) {
                return broken("a label that ends no run of two lines or more");
            }
            open = false;
            guards.clear();
            inRun = 0;
            continue;
        }
        Line record = guards;
        record.insert(record.end(), line.begin(), line.end());
        records.push_back(record);
        inRun += open ? 1 : 0;
    }
    if (open) {
        return broken("a run without its label");
    }
    return records;
}
