// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "previousrenderer.h"

#include <vexa/matchexpression.h>
#include <vexa/udevform.h>

#include <algorithm>
#include <cstdio>

using VEXA::Dev;
using VEXA::MatchExpression;
using VEXA::Rule;
using VEXA::UdevForm;

namespace {

void appendQuoted(std::string *out, const std::string &value)
{
    out->push_back('"');
    out->append(value);
    out->push_back('"');
}

void appendMarker(std::string *out, const char *op)
{
    out->append("ENV{");
    out->append("VEXA_DCC");
    out->push_back('}');
    out->append(op);
    out->push_back('"');
    out->append("1");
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
    appendProperty(out, "VEXA_DEVICE", device.name());
    if (rule) {
        appendProperty(out, "VEXA_RULE", rule->name());
    }
    appendProperty(out, "VEXA_MAC_LEVEL", std::to_string(device.lev()));
    appendProperty(out, "VEXA_MAC_CATEGORIES", std::to_string(device.cat()));
    appendProperty(out, "VEXA_AUDIT_SUCCESS", std::to_string(device.succAudit()));
    appendProperty(out, "VEXA_AUDIT_FAILURE", std::to_string(device.failAudit()));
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
    const size_t start = out->size();
    appendMarker(out, "!=");
    out->append(", ");
    for (const MatchExpression &match : own) {
        appendMatch(out, match);
    }
    for (const MatchExpression &match : more) {
        appendMatch(out, match);
    }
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

std::string PreviousRenderer::render(const std::map<std::string, Dev *> &devices, const std::map<std::string, Rule *> &rules)
{
    std::string text = "# Device control is on.\n";
    for (const auto &[name, device] : devices) {
        if (!device || !device->isEnabled() || !UdevForm::deviceProblem(*device).empty()) {
            continue;
        }
        std::vector<MatchExpression> own;
        if (!UdevForm::parseExpressions(device->expressions(), &own).empty()) {
            continue;
        }
        std::string problem;
        if (device->rules().empty()) {
            appendLine(&text, *device, own, nullptr, nullptr, &problem);
            continue;
        }
        std::vector<std::string> seen;
        for (const std::string &ruleName : device->rules()) {
            if (std::find(seen.begin(), seen.end(), ruleName) != seen.end()) {
                continue;
            }
            seen.push_back(ruleName);
            const auto found = rules.find(ruleName);
            if (found == rules.end() || !found->second || !found->second->isEnabled()) {
                continue;
            }
            const UdevForm::RuleForm form = UdevForm::ruleForm(*found->second);
            if (form.problem.empty()) {
                appendLine(&text, *device, own, &form, found->second, &problem);
            }
        }
    }
    return text;
}
