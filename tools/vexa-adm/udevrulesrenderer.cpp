// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "udevrulesrenderer.h"

#include <vexa/udevform.h>
#include <vexa/udevsyntax.h>

#include <algorithm>

namespace VexaAdm {

using VEXA::UdevForm;

const char *const UdevRulesRenderer::MarkerProperty = UdevForm::MarkerProperty;
const char *const UdevRulesRenderer::MarkerValue = UdevForm::MarkerValue;
const char *const UdevRulesRenderer::DeviceProperty = UdevForm::DeviceProperty;
const char *const UdevRulesRenderer::ControlledTag = "vexa-dcc";
const char *const UdevRulesRenderer::RuleProperty = UdevForm::RuleProperty;
const char *const UdevRulesRenderer::RunEndLabel = "vexa_dcc_run_end";

namespace {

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

struct UdevRulesRenderer::Writer::Private
{
    Private(const std::map<std::string, VEXA::Rule *> &rules)
        : rules(rules)
        , runs(&output.rules)
    {
    }

    const std::map<std::string, VEXA::Rule *> &rules;
    Output output;
    UdevForm::RuleForms forms;
    Runs runs;
};

UdevRulesRenderer::Writer::Writer(const std::map<std::string, VEXA::Rule *> &rules, size_t expectedSize)
    : d(std::make_unique<Private>(rules))
{
    d->output.rules.reserve(expectedSize);
    d->output.rules = Header;
    d->output.rules += "# Device control is on.\n";
}

UdevRulesRenderer::Writer::~Writer() = default;

void UdevRulesRenderer::Writer::add(const VEXA::Dev &device)
{
    if (!device.isEnabled()) {
        return;
    }
    UdevForm::DeviceLines lines = UdevForm::deviceLines(device, d->rules, &d->forms);
    // Each line ends with its newline.
    for (size_t start = 0, end; (end = lines.text.find('\n', start)) != std::string::npos; start = end + 1) {
        d->runs.add(lines.text.substr(start, end - start));
        ++d->output.lines;
    }
    d->output.skipped.insert(d->output.skipped.end(), lines.skipped.begin(), lines.skipped.end());
}

UdevRulesRenderer::Output UdevRulesRenderer::Writer::finish()
{
    d->runs.flush();
    return std::move(d->output);
}

UdevRulesRenderer::Output UdevRulesRenderer::render(
    bool deviceControlOn, const std::map<std::string, VEXA::Dev *> &devices, const std::map<std::string, VEXA::Rule *> &rules)
{
    if (!deviceControlOn) {
        Output output;
        output.rules = Header;
        output.rules += "# Device control is off: no rules.\n";
        return output;
    }
    Writer writer(rules, 0);
    for (const auto &entry : devices) {
        if (entry.second) {
            writer.add(*entry.second);
        }
    }
    return writer.finish();
}

std::string UdevRulesRenderer::lateRules(bool deviceControlOn)
{
    std::string text = LateHeader;
    if (!deviceControlOn) {
        return text + "# Device control is off: no rules.\n";
    }
    // Only lines of the main file set this property. The controlled tag is added after the
    // assignment, which would drop it; it is sticky from then on.
    return text + "# Device control is on.\n" + UdevForm::marker("==") + ", TAG=\"systemd\", TAG+=\"" + ControlledTag + "\"\n";
}

std::string UdevRulesRenderer::resetRules()
{
    // The marker that a main line set is in udev's database of the device's last event,
    // not in this one's (udev carries only the tags over; TAG== also sees those sticky ones):
    // the import brings it back here, only for the tagged devices, and the reset drops it again before the main file, whose
    // lines match only while it is not set. A device that no line controls any more is so
    // reset at one event only, after which udev stores it without the marker: its later
    // events leave its node alone, as they do for any device.
    // "=", not ":=": the rules after this file assign as they do for a new device. Without
    // DEVMODE from the kernel a new node is 0600; with it, udev applies DEVMODE itself.
    // What udev's other rules give a device only when it is added (the group and mode of
    // 50-udev-default.rules) comes with the "add" event that vexa-adm sends after this one.
    const std::string marker = UdevForm::marker("==");
    return "# Written by vexa-adm commit. Do not edit: every commit replaces this file.\n"
           "# A device that a line of 60-vexa-dcc.rules controlled at its last event starts this\n"
           "# one from the owner, group and mode of a newly plugged device, so that a record that\n"
           "# is gone, or device control switched off, no longer holds.\n"
        + std::string("TAG==\"") + ControlledTag + "\", IMPORT{db}=\"" + MarkerProperty + "\"\n" + marker + ", ENV{DEVMODE}!=\"?*\", MODE=\"0600\"\n" + marker
        + ", OWNER=\"root\", GROUP=\"root\", ENV{" + MarkerProperty + "}=\"\"\n";
}

} // namespace VexaAdm
