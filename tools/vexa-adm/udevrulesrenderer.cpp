// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "udevrulesrenderer.h"

#include "matchexpression.h"
#include "udevsyntax.h"

#include <vexa/recordnames.h>

#include <cstdio>
#include <set>

namespace VexaAdm {

const char *const UdevRulesRenderer::MarkerProperty = "VEXA_DCC";
const char *const UdevRulesRenderer::MarkerValue = "1";
const char *const UdevRulesRenderer::DeviceProperty = "VEXA_DEVICE";
const char *const UdevRulesRenderer::RuleProperty = "VEXA_RULE";
const char *const UdevRulesRenderer::MacLevelProperty = "VEXA_MAC_LEVEL";
const char *const UdevRulesRenderer::MacCategoriesProperty = "VEXA_MAC_CATEGORIES";
const char *const UdevRulesRenderer::SuccessAuditProperty = "VEXA_AUDIT_SUCCESS";
const char *const UdevRulesRenderer::FailureAuditProperty = "VEXA_AUDIT_FAILURE";

namespace {

// udevd reads lines of up to 16 KiB; stay well below so that no line is ever cut.
constexpr size_t MaximumLineLength = 8192;

const char *const Header = "# Written by vexa-adm commit from the device database. Do not edit: every commit\n"
                           "# replaces this file.\n";

// Why a second file: OWNER, GROUP and MODE alone do not keep the active seat's user out.
// 70-uaccess.rules tags many devices "uaccess" after the main file, and 73-seat-late.rules runs
// the uaccess builtin (an ACL for the seat's user) for every device tagged so; its TAG== also
// sees the sticky tag list, from which TAG-= removes nothing, wherever TAG-= stands. Only an
// assignment TAG="...", which empties both lists, works, and it must come after 70-uaccess and
// 71-seat and before 73-seat-late. It also drops "seat", "master-of-seat", "power-switch" and
// every other tag set before it: a controlled device belongs to no seat, its owner, group and
// mode alone decide who opens it. "systemd" is kept so that its device unit stays.
const char *const LateHeader = "# Written by vexa-adm commit. Do not edit: every commit replaces this file.\n"
                               "# Replaces the tags of every device that 60-vexa-dcc.rules controls, so that\n"
                               "# 73-seat-late.rules gives the seat's user no ACL on it.\n";

std::string quoted(const std::string &value)
{
    return '"' + value + '"';
}

std::string describeDevice(const std::string &device)
{
    return "device \"" + UdevSyntax::printable(device) + '"';
}

std::string describeLine(const std::string &device, const std::string &rule)
{
    return describeDevice(device) + ", rule \"" + UdevSyntax::printable(rule) + '"';
}

// Parses every expression; on the first one that cannot be written, returns why.
std::string parseExpressions(const std::list<std::string> &texts, std::vector<MatchExpression> *out)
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

// Why the device's own fields cannot be written, or empty.
std::string deviceProblem(const VEXA::Dev &device)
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

std::string marker(const char *op)
{
    return "ENV{" + std::string(UdevRulesRenderer::MarkerProperty) + '}' + op + quoted(UdevRulesRenderer::MarkerValue);
}

std::string assignments(const VEXA::Dev &device, const VEXA::Rule *rule)
{
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned int>(device.mode()));
    std::string line;
    line += "OWNER:=" + quoted(device.user());
    line += ", GROUP:=" + quoted(device.group());
    line += ", MODE:=" + quoted(mode);
    // Fixed and short, so that udev always stores it: the late file matches this, never a
    // value udev may refuse (it drops any property value of more than 511 bytes).
    line += ", " + marker("=");
    line += ", ENV{" + std::string(UdevRulesRenderer::DeviceProperty) + "}=" + quoted(device.name());
    if (rule) {
        line += ", ENV{" + std::string(UdevRulesRenderer::RuleProperty) + "}=" + quoted(rule->name());
    }
    line += ", ENV{" + std::string(UdevRulesRenderer::MacLevelProperty) + "}=" + quoted(std::to_string(device.lev()));
    line += ", ENV{" + std::string(UdevRulesRenderer::MacCategoriesProperty) + "}=" + quoted(std::to_string(device.cat()));
    line += ", ENV{" + std::string(UdevRulesRenderer::SuccessAuditProperty) + "}=" + quoted(std::to_string(device.succAudit()));
    line += ", ENV{" + std::string(UdevRulesRenderer::FailureAuditProperty) + "}=" + quoted(std::to_string(device.failAudit()));
    return line;
}

// One rule line, or empty with *problem set.
std::string line(const VEXA::Dev &device, const std::vector<MatchExpression> &matches, const VEXA::Rule *rule, std::string *problem)
{
    if (matches.empty()) {
        // A line without a match applies to every device node of the system.
        *problem = "has no match expression";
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

// A device and a rule each get half of a line, so that no pair of them ever exceeds it;
// a linked rule's name (its ENV assignment) is taken from the device's half.
constexpr size_t MaximumRecordShare = MaximumLineLength / 2;
constexpr size_t MaximumRuleNameLength = VEXA::RecordNames::MaximumLength;

// At least one expression, each of which can be written; *matches gets them.
std::string expressionsProblem(const std::list<std::string> &texts, std::vector<MatchExpression> *matches)
{
    if (texts.empty()) {
        return "has no match expression";
    }
    return parseExpressions(texts, matches);
}

} // namespace

std::string UdevRulesRenderer::recordProblem(const VEXA::Dev &device)
{
    std::vector<MatchExpression> own;
    std::string problem = deviceProblem(device);
    if (problem.empty()) {
        problem = expressionsProblem(device.expressions(), &own);
    }
    if (problem.empty() && line(device, own, nullptr, &problem).size() + MaximumRuleNameLength + 20 > MaximumRecordShare) {
        problem = "gives a rule line longer than " + std::to_string(MaximumRecordShare) + " bytes";
    }
    for (auto rule = device.rules().begin(); problem.empty() && rule != device.rules().end(); ++rule) {
        if (rule->empty() || rule->size() > MaximumRuleNameLength) {
            problem = "links a rule name that is empty or longer than " + std::to_string(MaximumRuleNameLength) + " bytes";
        } else if (!(problem = UdevSyntax::valueProblem(*rule)).empty()) {
            problem = "linked rule name " + problem;
        }
    }
    // What the database itself refuses (length, invisible characters), as it would.
    if (problem.empty()) {
        problem = VEXA::RecordNames::problem(device);
    }
    return problem.empty() ? problem : describeDevice(device.name()) + ": " + problem;
}

std::string UdevRulesRenderer::recordProblem(const VEXA::Rule &rule)
{
    std::vector<MatchExpression> matches;
    std::string problem;
    if (rule.name().empty() || rule.name().size() > MaximumRuleNameLength) {
        problem = "has a name that is empty or longer than " + std::to_string(MaximumRuleNameLength) + " bytes";
    } else if (!(problem = UdevSyntax::valueProblem(rule.name())).empty()) {
        problem = "name " + problem;
    } else if ((problem = VEXA::RecordNames::problem(rule)).empty()) {
        problem = expressionsProblem(rule.expressions(), &matches);
    }
    size_t length = 0;
    for (const MatchExpression &match : matches) {
        length += match.toUdev().size() + 2;
    }
    if (problem.empty() && length > MaximumRecordShare) {
        problem = "has match expressions longer than " + std::to_string(MaximumRecordShare) + " bytes";
    }
    return problem.empty() ? problem : "rule \"" + UdevSyntax::printable(rule.name()) + "\": " + problem;
}

UdevRulesRenderer::Output UdevRulesRenderer::render(
    bool deviceControlOn, const std::map<std::string, VEXA::Dev *> &devices, const std::map<std::string, VEXA::Rule *> &rules)
{
    Output output;
    output.rules = Header;
    if (!deviceControlOn) {
        output.rules += "# Device control is off: no rules.\n";
        return output;
    }
    output.rules += "# Device control is on.\n";

    for (const auto &[name, device] : devices) {
        if (!device || !device->isEnabled()) {
            continue;
        }
        std::string problem = deviceProblem(*device);
        std::vector<MatchExpression> own;
        if (problem.empty()) {
            problem = parseExpressions(device->expressions(), &own);
        }
        if (!problem.empty()) {
            output.skipped.push_back(describeDevice(device->name()) + ": " + problem);
            output.uncontrolled[name] = problem;
            continue;
        }

        if (device->rules().empty()) {
            const std::string text = line(*device, own, nullptr, &problem);
            if (text.empty()) {
                output.skipped.push_back(describeDevice(device->name()) + ": " + problem);
                output.uncontrolled[name] = problem;
            }
            output.rules += text;
            continue;
        }

        // A linked rule narrows the device; when none of them is in force the device is not
        // either, and must not fall back to its own, wider expressions.
        std::set<std::string> seen;
        bool lined = false;
        std::string notInForce;
        const auto noLineFor = [&notInForce](const std::string &ruleName, const std::string &why) {
            notInForce += (notInForce.empty() ? "" : "; ") + ("rule \"" + UdevSyntax::printable(ruleName) + "\" " + why);
        };
        for (const std::string &ruleName : device->rules()) {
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
            const VEXA::Rule &rule = *found->second;
            std::vector<MatchExpression> matches = own;
            problem = UdevSyntax::valueProblem(rule.name());
            if (!problem.empty()) {
                problem = "rule name " + problem;
            } else {
                problem = parseExpressions(rule.expressions(), &matches);
            }
            std::string text;
            if (problem.empty()) {
                text = line(*device, matches, &rule, &problem);
            }
            if (text.empty()) {
                output.skipped.push_back(describeLine(device->name(), rule.name()) + ": " + problem);
                noLineFor(ruleName, "is skipped: " + problem);
            }
            lined = lined || !text.empty();
            output.rules += text;
        }
        if (!lined) {
            output.uncontrolled[name] = "none of its linked rules is in force (" + notInForce + ")";
        }
    }
    return output;
}

std::string UdevRulesRenderer::lateRules(bool deviceControlOn)
{
    std::string text = LateHeader;
    if (!deviceControlOn) {
        return text + "# Device control is off: no rules.\n";
    }
    // Only lines of the main file set this property.
    return text + "# Device control is on.\n" + marker("==") + ", TAG=\"systemd\"\n";
}

} // namespace VexaAdm
