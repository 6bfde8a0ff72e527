// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "recordcheck.h"

#include "recordnames.h"
#include "udevform.h"
#include "udevsyntax.h"

namespace VEXA {

namespace {

// A device and a rule each get half of a line, so that no pair of them ever exceeds it;
// a linked rule's name (its ENV assignment) is taken from the device's half.
constexpr size_t MaximumRecordShare = UdevForm::MaximumLineLength / 2;
// ", ENV{VEXA_RULE}=\"\"" around the linked rule's name.
constexpr size_t RuleAssignmentLength = 20;

// At least one expression, each of which can be written; *matches gets them.
std::string expressionsProblem(const std::list<std::string> &texts, std::vector<MatchExpression> *matches)
{
    if (texts.empty()) {
        return "has no match expression";
    }
    return UdevForm::parseExpressions(texts, matches);
}

} // namespace

std::string RecordCheck::problem(const Dev &device)
{
    std::vector<MatchExpression> own;
    // Names first: every reader must take them for the same name (length, invisible characters).
    std::string problem = RecordNames::problem(device);
    if (problem.empty()) {
        problem = UdevForm::deviceProblem(device);
    }
    if (problem.empty()) {
        problem = expressionsProblem(device.expressions(), &own);
    }
    if (problem.empty() && UdevForm::line(device, own, nullptr, &problem).size() + MaximumRuleNameLength + RuleAssignmentLength > MaximumRecordShare) {
        problem = "gives a rule line longer than " + std::to_string(MaximumRecordShare) + " bytes";
    }
    // RecordNames has taken their length; what is left is what udev cannot quote.
    for (auto rule = device.rules().begin(); problem.empty() && rule != device.rules().end(); ++rule) {
        if (!(problem = UdevSyntax::valueProblem(*rule)).empty()) {
            problem = "linked rule name " + problem;
        }
    }
    return problem.empty() ? problem : UdevForm::describeDevice(device.name()) + ": " + problem;
}

std::string RecordCheck::problem(const Rule &rule)
{
    std::vector<MatchExpression> matches;
    std::string problem = RecordNames::problem(rule);
    if (problem.empty() && !(problem = UdevSyntax::valueProblem(rule.name())).empty()) {
        problem = "name " + problem;
    }
    if (problem.empty()) {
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

} // namespace VEXA
