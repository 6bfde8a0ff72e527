// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "udevrulesrenderer.h"

#include <vexa/udevform.h>
#include <vexa/udevsyntax.h>

#include <algorithm>
#include <iterator>
#include <string_view>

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
// A render writes thousands of lines into one buffer: each goes straight into it, and only
// the first line of a run is written again, once the second shows it is one.
class Runs
{
public:
    explicit Runs(std::string *out)
        : m_out(out)
    {
    }

    void add(std::string_view line)
    {
        split(line);
        if (!m_guards.empty() && m_lines > 0 && sameGuards()) {
            if (m_lines == 1) {
                // Its first line was written whole; it becomes the guards and what is left of it.
                m_first.assign(*m_out, m_firstStart, m_out->size() - 1 - m_firstStart);
                m_out->resize(m_firstStart);
                for (size_t i = 0; i < m_runGuardEnds.size(); ++i) {
                    // "==" becomes "!=": the only change, at the first '=' after the key.
                    const std::string_view guard = runGuard(i);
                    const size_t op = guard.find("==");
                    m_out->append(guard.substr(0, op)).append("!=").append(guard.substr(op + 2));
                    m_out->append(", GOTO=\"").append(UdevRulesRenderer::RunEndLabel).append("\"\n");
                }
                const std::string_view first(m_first);
                split(first);
                appendRest(first);
                split(line);
            }
            appendRest(line);
            ++m_lines;
            return;
        }
        flush();
        m_out->append(line).push_back('\n');
        if (m_guards.empty()) {
            return;
        }
        // Kept as text of its own: the line's place in the buffer is written over when the run
        // begins.
        m_runGuardText.clear();
        m_runGuardEnds.clear();
        for (const std::string_view guard : m_guards) {
            m_runGuardText.append(guard);
            m_runGuardEnds.push_back(m_runGuardText.size());
        }
        m_firstStart = m_out->size() - line.size() - 1;
        m_lines = 1;
    }

    void flush()
    {
        // A guard and a label cost udev more than they save it on a single line, which is
        // written whole already.
        if (m_lines > 1) {
            m_out->append("LABEL=\"").append(UdevRulesRenderer::RunEndLabel).append("\"\n");
        }
        m_lines = 0;
    }

private:
    // A guard of the current run, as a view of its kept text.
    std::string_view runGuard(size_t i) const
    {
        const size_t start = i == 0 ? 0 : m_runGuardEnds[i - 1];
        return std::string_view(m_runGuardText).substr(start, m_runGuardEnds[i] - start);
    }

    bool sameGuards() const
    {
        if (m_guards.size() != m_runGuardEnds.size()) {
            return false;
        }
        for (size_t i = 0; i < m_guards.size(); ++i) {
            if (m_guards[i] != runGuard(i)) {
                return false;
            }
        }
        return true;
    }

    // The line without its guards, as split() last found them in it: the tokens between them
    // stand together in the line, and are copied so.
    void appendRest(std::string_view line)
    {
        size_t keptFrom = std::string_view::npos;
        for (const auto &[start, end] : m_tokens) {
            const std::string_view token = line.substr(start, end - start);
            const bool guard = std::find(m_guards.begin(), m_guards.end(), token) != m_guards.end();
            if (guard && keptFrom != std::string_view::npos) {
                m_out->append(line.substr(keptFrom, start - keptFrom));
                keptFrom = std::string_view::npos;
            } else if (!guard && keptFrom == std::string_view::npos) {
                keptFrom = start;
            }
        }
        // Each token is followed by ", ", up to where the matches end.
        m_out->append(line.substr(keptFrom == std::string_view::npos ? m_matchesEnd : keptFrom)).push_back('\n');
    }

    // A line's SUBSYSTEM== and KERNEL== tokens (SUBSYSTEM first, each once) into m_guards, as
    // views of the line, and its match tokens into m_tokens. The tokens, KEY{attr}OP"value"
    // separated by ", ", are found by their quotes (no value holds one). A line not in that
    // form has no guards.
    void split(std::string_view line)
    {
        m_guards.clear();
        m_tokens.clear();
        // Only the record's matches, which come before the marker test, are looked at; the
        // marker test and the assignments after it stay as they are. No value holds a quote,
        // so the marker's text, which holds two, can only start where a token does.
        static const std::string marker = UdevForm::marker("!=");
        size_t start = 0;
        while (line.compare(start, marker.size(), marker) != 0) {
            const size_t open = line.find('"', start);
            const size_t close = open == std::string_view::npos ? open : line.find('"', open + 1);
            if (close == std::string_view::npos || line.compare(close + 1, 2, ", ") != 0) {
                m_tokens.clear();
                return;
            }
            m_tokens.emplace_back(start, close + 1);
            start = close + 3;
        }
        m_matchesEnd = start;
        for (const std::string_view prefix : {std::string_view("SUBSYSTEM==\""), std::string_view("KERNEL==\"")}) {
            for (const auto &[start, end] : m_tokens) {
                const std::string_view token = line.substr(start, end - start);
                if (token.compare(0, prefix.size(), prefix) == 0 && std::find(m_guards.begin(), m_guards.end(), token) == m_guards.end()) {
                    m_guards.push_back(token);
                }
            }
        }
    }

    std::string *m_out;
    // Of the line split() saw last: its guards, its match tokens as [start, end) and where its
    // matches end.
    std::vector<std::string_view> m_guards;
    std::vector<std::pair<size_t, size_t>> m_tokens;
    size_t m_matchesEnd = 0;
    // The current run: its guards one after the other and where each ends, its lines so far,
    // where its first line starts in the buffer, and that line while it is written again.
    std::string m_runGuardText;
    std::vector<size_t> m_runGuardEnds;
    int m_lines = 0;
    size_t m_firstStart = 0;
    std::string m_first;
};

// Room for the whole file at once: a line is a few hundred bytes, and pages reserved but
// never written cost nothing.
size_t expectedSize(const std::map<std::string, VEXA::Dev *> &devices)
{
    size_t lines = 0;
    for (const auto &entry : devices) {
        if (entry.second && entry.second->isEnabled()) {
            lines += std::max<size_t>(1, entry.second->rules().size());
        }
    }
    return 4096 + lines * 640;
}

} // namespace

struct UdevRulesRenderer::Writer::Private
{
    Private(const std::map<std::string, VEXA::Rule *> &rules)
        : index(rules)
        , runs(&output.rules)
    {
    }

    UdevForm::RuleIndex index;
    UdevForm::DeviceLines lines;
    Output output;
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
    UdevForm::deviceLines(device, &d->index, &d->lines);
    // Each line ends with its newline.
    const std::string_view text(d->lines.text);
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
        d->runs.add(text.substr(start, end - start));
        ++d->output.lines;
    }
    std::move(d->lines.skipped.begin(), d->lines.skipped.end(), std::back_inserter(d->output.skipped));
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
    Writer writer(rules, expectedSize(devices));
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
