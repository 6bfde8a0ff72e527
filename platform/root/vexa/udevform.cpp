// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "udevform.h"

#include "udevsyntax.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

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

std::string UdevForm::line(const Dev &device, const std::vector<MatchExpression> &matches, const Rule *rule, std::string *problem)
{
    std::string text;
    appendLine(&text, device, matches, nullptr, rule, problem);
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

} // namespace VEXA
