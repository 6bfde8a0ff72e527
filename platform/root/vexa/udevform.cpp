// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "udevform.h"

#include "udevsyntax.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace VEXA {

namespace {

// The lines are built in place, piece by piece: a render writes thousands of them.
void appendQuoted(std::string *out, const std::string &value)
{
    out->push_back('"');
    out->append(value);
    out->push_back('"');
}

void appendMarker(std::string *out, const char *op)
{
    out->append("ENV{");
    out->append(UdevForm::MarkerProperty);
    out->push_back('}');
    out->append(op);
    out->push_back('"');
    out->append(UdevForm::MarkerValue);
    out->push_back('"');
}

void appendProperty(std::string *out, const char *name, std::string_view value)
{
    out->append(", ENV{");
    out->append(name);
    out->append("}=\"");
    out->append(value);
    out->push_back('"');
}

void appendMatch(std::string *out, const MatchExpression &match)
{
    out->append(match.field());
    if (!match.key().empty()) {
        out->push_back('{');
        out->append(match.key());
        out->push_back('}');
    }
    out->append(match.op());
    appendQuoted(out, match.value());
    out->append(", ");
}

// A number as std::to_string writes it, into buffer, which holds any 64-bit value.
template<typename Number>
std::string_view decimal(char (&buffer)[24], Number number)
{
    const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof(buffer), number);
    return std::string_view(buffer, size_t(written.ptr - buffer));
}

// The properties of a line in their order, each value given to visit as a view that lasts
// for the call: the line writer appends them without a string of its own for each. The rule's
// is left out when ruleName is null.
template<typename Visit>
void visitProperties(const Dev &device, const std::string *ruleName, Visit &&visit)
{
    char buffer[24];
    visit(UdevForm::MarkerProperty, std::string_view(UdevForm::MarkerValue));
    visit(UdevForm::DeviceProperty, std::string_view(device.name()));
    if (ruleName) {
        visit(UdevForm::RuleProperty, std::string_view(*ruleName));
    }
    // As std::to_string has them: the level as a number, not as a character.
    visit(UdevForm::MacLevelProperty, decimal(buffer, int(device.lev())));
    visit(UdevForm::MacCategoriesProperty, decimal(buffer, device.cat()));
    visit(UdevForm::SuccessAuditProperty, decimal(buffer, device.succAudit()));
    visit(UdevForm::FailureAuditProperty, decimal(buffer, device.failAudit()));
}

// "%04o" of the mode as an unsigned number.
void appendMode(std::string *out, int mode)
{
    char digits[16];
    char *const end = digits + sizeof(digits);
    char *first = end;
    for (auto value = static_cast<unsigned int>(mode); value != 0 || end - first < 4; value >>= 3) {
        *--first = char('0' + (value & 7));
    }
    out->append(first, size_t(end - first));
}

bool anyNarrows(const std::vector<MatchExpression> &matches)
{
    return std::any_of(matches.begin(), matches.end(), [](const MatchExpression &match) { return match.narrows(); });
}

void appendMatches(std::string *out, const std::vector<MatchExpression> &matches)
{
    for (const MatchExpression &match : matches) {
        appendMatch(out, match);
    }
}

// What every line of one device shares, written once for all of them: a device has a line
// per linked rule, and a render has thousands of devices.
struct DevicePieces
{
    // Its own matches, each followed by ", ".
    std::string matches;
    bool noMatch = true;
    bool narrows = false;
    // Only the first line that matches a device applies: OWNER:= and the others are final
    // anyway, but the properties would otherwise name the last line that matched.
    // From the marker test to the device's property, and the properties after the rule's.
    std::string head;
    std::string tail;

    void set(const Dev &device, const std::vector<MatchExpression> &own)
    {
        matches.clear();
        appendMatches(&matches, own);
        noMatch = own.empty();
        narrows = anyNarrows(own);
        head.clear();
        appendMarker(&head, "!=");
        head.append(", OWNER:=");
        appendQuoted(&head, device.user());
        head.append(", GROUP:=");
        appendQuoted(&head, device.group());
        head.append(", MODE:=\"");
        appendMode(&head, device.mode());
        head.append("\", ");
        // Fixed and short, so that udev always stores it: the late file matches this, never a
        // value udev may refuse (it drops any property value of more than 511 bytes).
        appendMarker(&head, "=");
        tail.clear();
        // The rule's property divides them; each line writes its own.
        static const std::string rulePlace;
        std::string *into = &head;
        visitProperties(device, &rulePlace, [&into, this](const char *name, std::string_view value) {
            if (std::strcmp(name, UdevForm::RuleProperty) == 0) {
                into = &tail;
            } else if (std::strcmp(name, UdevForm::MarkerProperty) != 0) {
                appendProperty(into, name, value);
            }
        });
    }
};

// One rule line with its newline at the end of *out, of the device's own matches and those
// of the rule; false with *problem set, and *out as it was, when it cannot be written.
bool appendLine(std::string *out, const DevicePieces &device, const UdevForm::RuleForm *form, const Rule *rule, std::string *problem)
{
    if (device.noMatch && (!form || form->matches.empty())) {
        // A line without a match applies to every device node of the system.
        *problem = "has no match expression";
        return false;
    }
    // So would one of only "!=" matches, wildcards and empty values, and lock the desktop out
    // of /dev/null, its display and its input devices.
    if (!device.narrows && !(form && form->narrows)) {
        *problem = "has no \"==\" match with a character that is not a wildcard (as in KERNEL==sd*): its line would take every device node";
        return false;
    }
    // The marker test comes after the record's own matches: udev tests a line's matches of a
    // kind in the order they are written, and a device that is not the record's fails one of
    // those first, so that the marker is looked up only for the few that pass them.
    const size_t start = out->size();
    out->append(device.matches);
    if (form) {
        out->append(form->text);
    }
    out->append(device.head);
    if (rule) {
        appendProperty(out, UdevForm::RuleProperty, rule->name());
    }
    out->append(device.tail);
    if (out->size() - start > UdevForm::MaximumLineLength) {
        out->resize(start);
        *problem = "gives a rule line longer than " + std::to_string(UdevForm::MaximumLineLength) + " bytes";
        return false;
    }
    out->push_back('\n');
    return true;
}

} // namespace

std::string UdevForm::marker(const char *op)
{
    std::string text;
    appendMarker(&text, op);
    return text;
}

std::string UdevForm::parseExpressions(const std::list<std::string> &texts, std::vector<MatchExpression> *out)
{
    for (const std::string &text : texts) {
        MatchExpression expression;
        std::string problem;
        if (!expression.parse(text, &problem)) {
            return "expression \"" + UdevSyntax::printable(text) + "\" " + problem;
        }
        out->push_back(std::move(expression));
    }
    return {};
}

std::string UdevForm::deviceProblem(const Dev &device)
{
    if (device.name().empty()) {
        return "has an empty name";
    }
    std::string problem = UdevSyntax::valueProblem(device.name());
    if (!problem.empty()) {
        return "name " + problem;
    }
    if (!UdevSyntax::isAccountName(device.user())) {
        return "user \"" + UdevSyntax::printable(device.user()) + "\" is not a valid account name";
    }
    if (!UdevSyntax::isAccountName(device.group())) {
        return "group \"" + UdevSyntax::printable(device.group()) + "\" is not a valid account name";
    }
    if (device.mode() < 0 || device.mode() > 0777) {
        // In octal, as administrators write modes; a negative one as it was sent.
        char mode[16];
        std::snprintf(mode, sizeof(mode), device.mode() < 0 ? "%d" : "0%o", device.mode());
        return std::string("mode ") + mode + " is not within 0 and 0777";
    }
    return {};
}

std::string UdevForm::line(const Dev &device, const std::vector<MatchExpression> &matches, const Rule *rule, std::string *problem)
{
    DevicePieces pieces;
    pieces.set(device, matches);
    std::string text;
    appendLine(&text, pieces, nullptr, rule, problem);
    return text;
}

UdevForm::RuleForm UdevForm::ruleForm(const Rule &rule)
{
    RuleForm form;
    form.problem = UdevSyntax::valueProblem(rule.name());
    if (!form.problem.empty()) {
        form.problem = "rule name " + form.problem;
    } else {
        form.problem = parseExpressions(rule.expressions(), &form.matches);
        appendMatches(&form.text, form.matches);
        form.narrows = anyNarrows(form.matches);
    }
    return form;
}

UdevForm::DeviceLines UdevForm::deviceLines(const Dev &device, const std::map<std::string, Rule *> &rules)
{
    RuleIndex index(rules);
    DeviceLines result;
    deviceLines(device, &index, &result);
    return result;
}

UdevForm::RuleIndex::RuleIndex(const std::map<std::string, Rule *> &rules)
{
    m_byName.reserve(rules.size());
    for (const auto &[name, rule] : rules) {
        // A name without a record is no rule, as a missing name is.
        if (rule) {
            m_byName.emplace(std::string_view(name), Entry{rule, false, {}});
        }
    }
}

const UdevForm::RuleForm *UdevForm::RuleIndex::resolve(const std::string &name, const Rule **rule)
{
    const auto found = m_byName.find(std::string_view(name));
    if (found == m_byName.end()) {
        *rule = nullptr;
        return nullptr;
    }
    Entry &entry = found->second;
    *rule = entry.rule;
    if (!entry.rule->isEnabled()) {
        return nullptr;
    }
    if (!entry.parsed) {
        entry.form = ruleForm(*entry.rule);
        entry.parsed = true;
    }
    return &entry.form;
}

void UdevForm::deviceLines(const Dev &device, RuleIndex *rules, DeviceLines *result)
{
    result->text.clear();
    result->skipped.clear();
    result->uncontrolled.clear();
    result->lineRules.clear();
    // Kept from device to device, with their buffers.
    thread_local std::vector<MatchExpression> own;
    thread_local DevicePieces pieces;
    own.clear();
    std::string problem = UdevForm::deviceProblem(device);
    if (problem.empty()) {
        problem = UdevForm::parseExpressions(device.expressions(), &own);
    }
    if (!problem.empty()) {
        result->skipped.push_back(UdevForm::describeDevice(device.name()) + ": " + problem);
        result->uncontrolled = problem;
        return;
    }
    pieces.set(device, own);

    if (device.rules().empty()) {
        if (appendLine(&result->text, pieces, nullptr, nullptr, &problem)) {
            result->lineRules.push_back(nullptr);
        } else {
            result->skipped.push_back(UdevForm::describeDevice(device.name()) + ": " + problem);
            result->uncontrolled = problem;
        }
        return;
    }

    // A device links a few rules: a list is quicker to search than a set is to build.
    std::vector<const std::string *> seen;
    seen.reserve(device.rules().size());
    std::string notInForce;
    const auto noLineFor = [&notInForce](const std::string &ruleName, const std::string &why) {
        notInForce += (notInForce.empty() ? "" : "; ") + ("rule \"" + UdevSyntax::printable(ruleName) + "\" " + why);
    };
    for (const std::string &ruleName : device.rules()) {
        if (std::any_of(seen.begin(), seen.end(), [&ruleName](const std::string *name) { return *name == ruleName; })) {
            continue;
        }
        seen.push_back(&ruleName);
        const Rule *linked = nullptr;
        const UdevForm::RuleForm *form = rules->resolve(ruleName, &linked);
        if (!linked) {
            noLineFor(ruleName, "does not exist");
            continue;
        }
        if (!linked->isEnabled()) {
            noLineFor(ruleName, "is disabled");
            continue;
        }
        const Rule &rule = *linked;
        problem = form->problem;
        if (problem.empty() && appendLine(&result->text, pieces, form, &rule, &problem)) {
            result->lineRules.push_back(&rule);
            continue;
        }
        result->skipped.push_back(UdevForm::describeLine(device.name(), rule.name()) + ": " + problem);
        noLineFor(ruleName, "is skipped: " + problem);
    }
    if (result->text.empty()) {
        result->uncontrolled = "none of its linked rules is in force (" + notInForce + ")";
    }
}

std::vector<std::pair<const char *, std::string>> UdevForm::properties(const Dev &device, const Rule *rule)
{
    std::vector<std::pair<const char *, std::string>> result;
    visitProperties(
        device, rule ? &rule->name() : nullptr, [&result](const char *name, std::string_view value) { result.emplace_back(name, std::string(value)); });
    return result;
}

std::string UdevForm::describeDevice(const std::string &device)
{
    return "device \"" + UdevSyntax::printable(device) + '"';
}

std::string UdevForm::describeLine(const std::string &device, const std::string &rule)
{
    return describeDevice(device) + ", rule \"" + UdevSyntax::printable(rule) + '"';
}

} // namespace VEXA
