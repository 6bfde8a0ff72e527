// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "udevrulesrenderer.h"

#include "renderedrules.h"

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

    void add(const std::string &line)
    {
        std::vector<RenderedRules::Token> tokens;
        std::vector<std::string> guards;
        std::string rest;
        if (RenderedRules::tokens(line, &tokens)) {
            std::vector<std::string> texts;
            texts.reserve(tokens.size());
            std::string written;
            for (const RenderedRules::Token &token : tokens) {
                texts.push_back(RenderedRules::text(token));
                written += (written.empty() ? "" : ", ") + texts.back();
            }
            // Only what reads back exactly as written is taken apart.
            if (written == line) {
                for (const char *key : {"SUBSYSTEM", "KERNEL"}) {
                    for (size_t i = 0; i < tokens.size(); ++i) {
                        if (tokens[i].key == key && tokens[i].op == "==" && tokens[i].attr.empty()
                            && std::find(guards.begin(), guards.end(), texts[i]) == guards.end()) {
                            guards.push_back(texts[i]);
                        }
                    }
                }
                for (const std::string &text : texts) {
                    if (std::find(guards.begin(), guards.end(), text) == guards.end()) {
                        rest += (rest.empty() ? "" : ", ") + text;
                    }
                }
            }
        }
        if (guards != m_guards) {
            flush();
        }
        m_guards = std::move(guards);
        m_lines.push_back(line);
        m_rests.push_back(std::move(rest));
    }

    void flush()
    {
        // A guard and a label cost udev more than they save it on a single line.
        if (m_guards.empty() || m_lines.size() < 2) {
            for (const std::string &line : m_lines) {
                *m_out += line + '\n';
            }
        } else {
            for (const std::string &guard : m_guards) {
                // "==" becomes "!=": the only change, at the first '=' after the key.
                std::string negated = guard;
                negated[negated.find("==")] = '!';
                *m_out += negated + ", GOTO=\"" + UdevRulesRenderer::RunEndLabel + "\"\n";
            }
            for (const std::string &rest : m_rests) {
                *m_out += rest + '\n';
            }
            *m_out += std::string("LABEL=\"") + UdevRulesRenderer::RunEndLabel + "\"\n";
        }
        m_lines.clear();
        m_rests.clear();
        m_guards.clear();
    }

private:
    std::string *m_out;
    std::vector<std::string> m_guards;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_rests;
};

} // namespace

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
