// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "dev.h"
#include "matchexpression.h"
#include "rule.h"

#include <cstddef>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace VEXA {

// How records appear in the udev rules: the match tokens of their expressions and the
// assignments of each rule line. The record check measures lines with it and the
// administration tool writes them with it, so that what is stored is what can be written.
class UdevForm
{
public:
    // Every rule line matches only while this property does not hold this value yet, and sets
    // it; the late file matches it.
    static constexpr const char MarkerProperty[] = "VEXA_DCC";
    static constexpr const char MarkerValue[] = "1";
    // The property names each rule line sets.
    static constexpr const char DeviceProperty[] = "VEXA_DEVICE";
    static constexpr const char RuleProperty[] = "VEXA_RULE";
    static constexpr const char MacLevelProperty[] = "VEXA_MAC_LEVEL";
    static constexpr const char MacCategoriesProperty[] = "VEXA_MAC_CATEGORIES";
    static constexpr const char SuccessAuditProperty[] = "VEXA_AUDIT_SUCCESS";
    static constexpr const char FailureAuditProperty[] = "VEXA_AUDIT_FAILURE";

    // udevd reads lines of up to 16 KiB; stay well below so that no line is ever cut.
    static constexpr size_t MaximumLineLength = 8192;

    // Parses every expression into *out; on the first one that cannot be written, says why.
    static std::string parseExpressions(const std::list<std::string> &texts, std::vector<MatchExpression> *out);

    // Why the device's own fields (name, user, group, mode) cannot be written, or empty.
    static std::string deviceProblem(const Dev &device);

    // The marker token with the operator: "ENV{VEXA_DCC}==\"1\"" for "==".
    static std::string marker(const char *op);

    // One rule line with its newline, for the device with these matches and, if linked, the
    // rule; empty with *problem set when it has no match, none that narrows it (it would take
    // every device node) or is too long.
    static std::string line(const Dev &device, const std::vector<MatchExpression> &matches, const Rule *rule, std::string *problem);

    // The lines of one enabled device: one per enabled, existing linked rule, or one of its own
    // expressions when it links none. A device whose linked rules are none of them in force
    // gets no line: it must not fall back to its own, wider expressions.
    struct DeviceLines
    {
        std::string text;
        // One entry per line left out, naming the device (and rule) and saying why.
        std::vector<std::string> skipped;
        // Why the device got no line at all; empty when it got one. Nothing restricts such a device.
        std::string uncontrolled;
        // The linked rule of each line in text, in order; null for a line of its own expressions.
        std::vector<const Rule *> lineRules;
    };
    // A rule's part of its lines: its expressions parsed, or why its name or one of them
    // cannot be written.
    struct RuleForm
    {
        std::string problem;
        std::vector<MatchExpression> matches;
        // The matches as each of its lines writes them, and whether one of them narrows a line.
        std::string text;
        bool narrows = false;
    };
    static RuleForm ruleForm(const Rule &rule);
    // The lines of one device, its linked rules looked up in rules and parsed for this call.
    static DeviceLines deviceLines(const Dev &device, const std::map<std::string, Rule *> &rules);
    // The rules by name with their forms, for a caller that goes through many devices: each
    // link is then one hashed look-up, and each rule is parsed once. It refers to the map's
    // names and records, which must outlive it.
    class RuleIndex
    {
    public:
        explicit RuleIndex(const std::map<std::string, Rule *> &rules);
        // The rule of that name into *rule (null when there is none) and, when it is enabled,
        // its form, parsed at the first ask.
        const RuleForm *resolve(const std::string &name, const Rule **rule);

    private:
        struct Entry
        {
            const Rule *rule;
            bool parsed;
            RuleForm form;
        };
        std::unordered_map<std::string_view, Entry> m_byName;
    };
    // The lines of one device into *lines, its linked rules looked up in the index; *lines is
    // emptied first and its buffers kept: a render goes through thousands of devices, and so
    // allocates for few of them.
    static void deviceLines(const Dev &device, RuleIndex *rules, DeviceLines *lines);

    // The udev properties a line of the device (and, if linked, the rule) sets, in order.
    static std::vector<std::pair<const char *, std::string>> properties(const Dev &device, const Rule *rule);

    // "device \"name\"" and "device \"name\", rule \"name\"", with the names made printable.
    static std::string describeDevice(const std::string &device);
    static std::string describeLine(const std::string &device, const std::string &rule);
};

} // namespace VEXA
