// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "referencerenderer.h"

#include <vexa/matchexpression.h>
#include <vexa/udevsyntax.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <utility>

using VEXA::Dev;
using VEXA::MatchExpression;
using VEXA::Rule;
using VEXA::UdevSyntax;

namespace {

// The names and limits as they were; the library's own may be moved about, these may not.
struct UdevForm
{
    static constexpr const char MarkerProperty[] = "VEXA_DCC";
    static constexpr const char MarkerValue[] = "1";
    static constexpr const char DeviceProperty[] = "VEXA_DEVICE";
    static constexpr const char RuleProperty[] = "VEXA_RULE";
    static constexpr const char MacLevelProperty[] = "VEXA_MAC_LEVEL";
    static constexpr const char MacCategoriesProperty[] = "VEXA_MAC_CATEGORIES";
    static constexpr const char SuccessAuditProperty[] = "VEXA_AUDIT_SUCCESS";
    static constexpr const char FailureAuditProperty[] = "VEXA_AUDIT_FAILURE";
    static constexpr size_t MaximumLineLength = 8192;

    static std::string parseExpressions(const std::list<std::string> &texts, std::vector<MatchExpression> *out);
    static std::string deviceProblem(const Dev &device);
    static std::string marker(const char *op);
    struct DeviceLines
    {
        std::string text;
        std::vector<std::string> skipped;
        std::string uncontrolled;
        std::vector<const Rule *> lineRules;
    };
    struct RuleForm
    {
        std::string problem;
        std::vector<MatchExpression> matches;
    };
    static RuleForm ruleForm(const Rule &rule);
    using RuleForms = std::map<const Rule *, RuleForm>;
    static DeviceLines deviceLines(const Dev &device, const std::map<std::string, Rule *> &rules, RuleForms *forms);
    static std::vector<std::pair<const char *, std::string>> properties(const Dev &device, const Rule *rule);
    static std::string describeDevice(const std::string &device);
    static std::string describeLine(const std::string &device, const std::string &rule);
};

struct UdevRulesRenderer
{
    static constexpr const char RunEndLabel[] = "vexa_dcc_run_end";
};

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

void appendProperty(std::string *out, const char *name, const std::string &value)
{
    out->append(", ENV{");
    out->append(name);
    out->append("}=");
    appendQuoted(out, value);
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

void appendAssignments(std::string *out, const Dev &device, const Rule *rule)
{
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned int>(device.mode()));
    out->append("OWNER:=");
    appendQuoted(out, device.user());
    out->append(", GROUP:=");
    appendQuoted(out, device.group());
    out->append(", MODE:=\"");
    out->append(mode);
    out->append("\", ");
    // Fixed and short, so that udev always stores it: the late file matches this, never a
    // value udev may refuse (it drops any property value of more than 511 bytes).
    appendMarker(out, "=");
    for (const auto &[name, value] : UdevForm::properties(device, rule)) {
        if (std::strcmp(name, UdevForm::MarkerProperty) != 0) {
            appendProperty(out, name, value);
        }
    }
}

bool anyNarrows(const std::vector<MatchExpression> &matches)
{
    return std::any_of(matches.begin(), matches.end(), [](const MatchExpression &match) { return match.narrows(); });
}

// One rule line with its newline at the end of *out, of the device's own matches and those
// of the rule; false with *problem set, and *out as it was, when it cannot be written.
bool appendLine(
    std::string *out, const Dev &device, const std::vector<MatchExpression> &own, const UdevForm::RuleForm *form, const Rule *rule, std::string *problem)
{
    static const std::vector<MatchExpression> none;
    const std::vector<MatchExpression> &more = form ? form->matches : none;
    if (own.empty() && more.empty()) {
        // A line without a match applies to every device node of the system.
        *problem = "has no match expression";
        return false;
    }
    // So would one of only "!=" matches, wildcards and empty values, and lock the desktop out
    // of /dev/null, its display and its input devices.
    if (!anyNarrows(own) && !anyNarrows(more)) {
        *problem = "has no \"==\" match with a character that is not a wildcard (as in KERNEL==sd*): its line would take every device node";
        return false;
    }
    // Only the first line that matches a device applies: OWNER:= and the others are final
    // anyway, but the properties would otherwise name the last line that matched.
    // The marker test comes after the record's own matches: udev tests a line's matches of a
    // kind in the order they are written, and a device that is not the record's fails one of
    // those first, so that the marker is looked up only for the few that pass them.
    const size_t start = out->size();
    for (const MatchExpression &match : own) {
        appendMatch(out, match);
    }
    for (const MatchExpression &match : more) {
        appendMatch(out, match);
    }
    appendMarker(out, "!=");
    out->append(", ");
    appendAssignments(out, device, rule);
    if (out->size() - start > UdevForm::MaximumLineLength) {
        out->resize(start);
        *problem = "gives a rule line longer than " + std::to_string(UdevForm::MaximumLineLength) + " bytes";
        return false;
    }
    out->push_back('\n');
    return true;
}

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
        out->push_back(expression);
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

UdevForm::RuleForm UdevForm::ruleForm(const Rule &rule)
{
    RuleForm form;
    form.problem = UdevSyntax::valueProblem(rule.name());
    if (!form.problem.empty()) {
        form.problem = "rule name " + form.problem;
    } else {
        form.problem = parseExpressions(rule.expressions(), &form.matches);
    }
    return form;
}

UdevForm::DeviceLines UdevForm::deviceLines(const Dev &device, const std::map<std::string, Rule *> &rules, RuleForms *forms)
{
    DeviceLines result;
    std::string problem = deviceProblem(device);
    std::vector<MatchExpression> own;
    if (problem.empty()) {
        problem = parseExpressions(device.expressions(), &own);
    }
    if (!problem.empty()) {
        result.skipped.push_back(describeDevice(device.name()) + ": " + problem);
        result.uncontrolled = problem;
        return result;
    }

    if (device.rules().empty()) {
        if (appendLine(&result.text, device, own, nullptr, nullptr, &problem)) {
            result.lineRules.push_back(nullptr);
        } else {
            result.skipped.push_back(describeDevice(device.name()) + ": " + problem);
            result.uncontrolled = problem;
        }
        return result;
    }

    // A device links a few rules: a list is quicker to search than a set is to build.
    std::vector<const std::string *> seen;
    std::string notInForce;
    const auto noLineFor = [&notInForce](const std::string &ruleName, const std::string &why) {
        notInForce += (notInForce.empty() ? "" : "; ") + ("rule \"" + UdevSyntax::printable(ruleName) + "\" " + why);
    };
    for (const std::string &ruleName : device.rules()) {
        if (std::any_of(seen.begin(), seen.end(), [&ruleName](const std::string *name) { return *name == ruleName; })) {
            continue;
        }
        seen.push_back(&ruleName);
        const auto found = rules.find(ruleName);
        if (found == rules.end() || !found->second) {
            noLineFor(ruleName, "does not exist");
            continue;
        }
        if (!found->second->isEnabled()) {
            noLineFor(ruleName, "is disabled");
            continue;
        }
        const Rule &rule = *found->second;
        RuleForm parsed;
        const RuleForm *form = &parsed;
        if (forms) {
            const auto known = forms->find(&rule);
            form = known != forms->end() ? &known->second : &forms->emplace(&rule, ruleForm(rule)).first->second;
        } else {
            parsed = ruleForm(rule);
        }
        problem = form->problem;
        if (problem.empty() && appendLine(&result.text, device, own, form, &rule, &problem)) {
            result.lineRules.push_back(&rule);
            continue;
        }
        result.skipped.push_back(describeLine(device.name(), rule.name()) + ": " + problem);
        noLineFor(ruleName, "is skipped: " + problem);
    }
    if (result.text.empty()) {
        result.uncontrolled = "none of its linked rules is in force (" + notInForce + ")";
    }
    return result;
}

std::vector<std::pair<const char *, std::string>> UdevForm::properties(const Dev &device, const Rule *rule)
{
    std::vector<std::pair<const char *, std::string>> result{{MarkerProperty, MarkerValue}, {DeviceProperty, device.name()}};
    if (rule) {
        result.emplace_back(RuleProperty, rule->name());
    }
    result.emplace_back(MacLevelProperty, std::to_string(device.lev()));
    result.emplace_back(MacCategoriesProperty, std::to_string(device.cat()));
    result.emplace_back(SuccessAuditProperty, std::to_string(device.succAudit()));
    result.emplace_back(FailureAuditProperty, std::to_string(device.failAudit()));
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

// Consecutive lines that share their SUBSYSTEM== and KERNEL== matches. Those two are tests of
// the device itself, which udev answers the same for the line and for the guard's negation;
// tests of parents (SUBSYSTEMS, ATTRS) or of attributes that may be missing are not.
class Runs
{
public:
    explicit Runs(std::string *out)
        : m_out(out)
    {
    }

    // Written as they come; only a run's first line waits for the second, which makes it one.
    void add(const std::string &line)
    {
        std::vector<std::string> guards;
        std::string rest;
        split(line, &guards, &rest);
        if (!guards.empty() && guards == m_guards) {
            if (m_lines == 1) {
                for (const std::string &guard : m_guards) {
                    // "==" becomes "!=": the only change, at the first '=' after the key.
                    m_out->append(guard, 0, guard.find("==")).append("!=").append(guard, guard.find("==") + 2, std::string::npos);
                    m_out->append(", GOTO=\"").append(UdevRulesRenderer::RunEndLabel).append("\"\n");
                }
                m_out->append(m_firstRest).push_back('\n');
            }
            m_out->append(rest).push_back('\n');
            ++m_lines;
            return;
        }
        flush();
        if (guards.empty()) {
            m_out->append(line).push_back('\n');
            return;
        }
        m_guards = std::move(guards);
        m_first = line;
        m_firstRest = std::move(rest);
        m_lines = 1;
    }

    void flush()
    {
        // A guard and a label cost udev more than they save it on a single line.
        if (m_lines == 1) {
            m_out->append(m_first).push_back('\n');
        } else if (m_lines > 1) {
            m_out->append("LABEL=\"").append(UdevRulesRenderer::RunEndLabel).append("\"\n");
        }
        m_guards.clear();
        m_lines = 0;
    }

private:
    // A line's SUBSYSTEM== and KERNEL== tokens (SUBSYSTEM first, each once) and the line
    // without them. A render scans thousands of lines: the tokens, KEY{attr}OP"value"
    // separated by ", ", are found by their quotes (no value holds one). A line not in that
    // form has no guards.
    static void split(const std::string &line, std::vector<std::string> *guards, std::string *rest)
    {
        // Only the record's matches, which come before the marker test, are looked at; the
        // marker test and the assignments after it stay as they are.
        static const std::string marker = UdevForm::marker("!=");
        const size_t matchesEnd = line.find(marker);
        if (matchesEnd == std::string::npos) {
            return;
        }
        std::vector<std::pair<size_t, size_t>> tokens;
        for (size_t start = 0; start < matchesEnd;) {
            const size_t open = line.find('"', start);
            const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
            if (close == std::string::npos || close + 3 > matchesEnd || line.compare(close + 1, 2, ", ") != 0) {
                return;
            }
            tokens.emplace_back(start, close + 1);
            start = close + 3;
        }
        static const std::string subsystem = "SUBSYSTEM==\"";
        static const std::string kernel = "KERNEL==\"";
        for (const std::string *prefix : {&subsystem, &kernel}) {
            for (const auto &token : tokens) {
                if (line.compare(token.first, prefix->size(), *prefix) == 0) {
                    std::string text = line.substr(token.first, token.second - token.first);
                    if (std::find(guards->begin(), guards->end(), text) == guards->end()) {
                        guards->push_back(std::move(text));
                    }
                }
            }
        }
        if (guards->empty()) {
            return;
        }
        rest->reserve(line.size());
        for (const auto &token : tokens) {
            const auto same = [&line, &token](const std::string &guard) {
                return guard.size() == token.second - token.first && line.compare(token.first, guard.size(), guard) == 0;
            };
            if (std::none_of(guards->begin(), guards->end(), same)) {
                rest->append(line, token.first, token.second - token.first).append(", ");
            }
        }
        rest->append(line, matchesEnd);
    }

    std::string *m_out;
    std::vector<std::string> m_guards;
    // The lines of the current run so far; its first line, as written and without the guards.
    int m_lines = 0;
    std::string m_first;
    std::string m_firstRest;
};

} // namespace

ReferenceRenderer::Output ReferenceRenderer::render(const std::map<std::string, Dev *> &devices, const std::map<std::string, Rule *> &rules)
{
    Output output;
    output.rules = "# Written by vexa-adm commit from the device database. Do not edit: every commit\n"
                   "# replaces this file.\n"
                   "# Device control is on.\n";

    UdevForm::RuleForms forms;
    Runs runs(&output.rules);
    for (const auto &[name, device] : devices) {
        if (!device || !device->isEnabled()) {
            continue;
        }
        UdevForm::DeviceLines lines = UdevForm::deviceLines(*device, rules, &forms);
        // Each line ends with its newline.
        for (size_t start = 0, end; (end = lines.text.find('\n', start)) != std::string::npos; start = end + 1) {
            runs.add(lines.text.substr(start, end - start));
            ++output.lines;
        }
        output.skipped.insert(output.skipped.end(), lines.skipped.begin(), lines.skipped.end());
    }
    runs.flush();
    return output;
}
