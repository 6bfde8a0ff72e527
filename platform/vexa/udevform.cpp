// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "udevform.h"

#include "udevsyntax.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace VEXA {

namespace {

std::string quoted(const std::string &value)
{
    return '"' + value + '"';
}

std::string assignments(const Dev &device, const Rule *rule)
{
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned int>(device.mode()));
    std::string line;
    line += "OWNER:=" + quoted(device.user());
    line += ", GROUP:=" + quoted(device.group());
    line += ", MODE:=" + quoted(mode);
    // Fixed and short, so that udev always stores it: the late file matches this, never a
    // value udev may refuse (it drops any property value of more than 511 bytes).
    line += ", " + UdevForm::marker("=");
    line += ", ENV{" + std::string(UdevForm::DeviceProperty) + "}=" + quoted(device.name());
    if (rule) {
        line += ", ENV{" + std::string(UdevForm::RuleProperty) + "}=" + quoted(rule->name());
    }
    line += ", ENV{" + std::string(UdevForm::MacLevelProperty) + "}=" + quoted(std::to_string(device.lev()));
    line += ", ENV{" + std::string(UdevForm::MacCategoriesProperty) + "}=" + quoted(std::to_string(device.cat()));
    line += ", ENV{" + std::string(UdevForm::SuccessAuditProperty) + "}=" + quoted(std::to_string(device.succAudit()));
    line += ", ENV{" + std::string(UdevForm::FailureAuditProperty) + "}=" + quoted(std::to_string(device.failAudit()));
    return line;
}

} // namespace

std::string UdevForm::marker(const char *op)
{
    return "ENV{" + std::string(MarkerProperty) + '}' + op + quoted(MarkerValue);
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
    if (matches.empty()) {
        // A line without a match applies to every device node of the system.
        *problem = "has no match expression";
        return {};
    }
    // So would one of only "!=" matches, wildcards and empty values, and lock the desktop out
    // of /dev/null, its display and its input devices.
    if (std::none_of(matches.begin(), matches.end(), [](const MatchExpression &match) { return match.narrows(); })) {
        *problem = "has no \"==\" match with a character that is not a wildcard (as in KERNEL==sd*): its line would take every device node";
        return {};
    }
    // Only the first line that matches a device applies: OWNER:= and the others are final
    // anyway, but the properties would otherwise name the last line that matched.
    std::string text = marker("!=") + ", ";
    for (const MatchExpression &match : matches) {
        text += match.toUdev();
        text += ", ";
    }
    text += assignments(device, rule);
    if (text.size() > MaximumLineLength) {
        *problem = "gives a rule line longer than " + std::to_string(MaximumLineLength) + " bytes";
        return {};
    }
    return text + '\n';
}

UdevForm::DeviceLines UdevForm::deviceLines(const Dev &device, const std::map<std::string, Rule *> &rules)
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
        result.text = line(device, own, nullptr, &problem);
        if (result.text.empty()) {
            result.skipped.push_back(describeDevice(device.name()) + ": " + problem);
            result.uncontrolled = problem;
        }
        return result;
    }

    std::set<std::string> seen;
    std::string notInForce;
    const auto noLineFor = [&notInForce](const std::string &ruleName, const std::string &why) {
        notInForce += (notInForce.empty() ? "" : "; ") + ("rule \"" + UdevSyntax::printable(ruleName) + "\" " + why);
    };
    for (const std::string &ruleName : device.rules()) {
        if (!seen.insert(ruleName).second) {
            continue;
        }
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
        std::vector<MatchExpression> matches = own;
        problem = UdevSyntax::valueProblem(rule.name());
        if (!problem.empty()) {
            problem = "rule name " + problem;
        } else {
            problem = parseExpressions(rule.expressions(), &matches);
        }
        std::string text;
        if (problem.empty()) {
            text = line(device, matches, &rule, &problem);
        }
        if (text.empty()) {
            result.skipped.push_back(describeLine(device.name(), rule.name()) + ": " + problem);
            noLineFor(ruleName, "is skipped: " + problem);
        }
        result.text += text;
    }
    if (result.text.empty()) {
        result.uncontrolled = "none of its linked rules is in force (" + notInForce + ")";
    }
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
