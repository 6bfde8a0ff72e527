// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <vexa/dev.h>
#include <vexa/rule.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace VexaAdm {

// Turns the device database into udev rules. Pure: reads only its arguments. Each line has
// the form of VEXA::UdevForm, and a record VEXA::RecordCheck passes is never left out.
class UdevRulesRenderer
{
public:
    struct Output
    {
        // The whole main rules file.
        std::string rules;
        // The rule lines in it (of records; guard and label lines are not counted).
        int lines = 0;
        // One line per record that was left out, naming it and saying why.
        std::vector<std::string> skipped;
    };

    // One line per enabled device and enabled, existing linked rule (or one line of the
    // device's own expressions when it links none), devices in name order and a device's
    // rules in the order it links them; of the lines that match a device only the first
    // applies. With device control off the file has no rule lines at all.
    // udev walks every line for every event: consecutive lines that share their SUBSYSTEM==
    // and KERNEL== matches form a run, which one guard line per shared match skips whole for
    // every other device (KEY!="value", GOTO to the run's end, a line LABEL=RunEndLabel), and
    // its lines no longer carry those matches. Each device still meets the same tests.
    static Output render(bool deviceControlOn, const std::map<std::string, VEXA::Dev *> &devices, const std::map<std::string, VEXA::Rule *> &rules);

    // The main file with device control on, written one device at a time: given every
    // device in name order, finish() gives exactly what render() gives for them, so that a
    // reader need not hold all records at once. expectedSize is room to reserve for the text.
    class Writer
    {
    public:
        Writer(const std::map<std::string, VEXA::Rule *> &rules, size_t expectedSize);
        ~Writer();
        Writer(const Writer &) = delete;
        Writer &operator=(const Writer &) = delete;
        // A disabled device gets no line, as in render().
        void add(const VEXA::Dev &device);
        Output finish();

    private:
        struct Private;
        std::unique_ptr<Private> d;
    };

    // The whole late rules file, which must sort after 70-uaccess.rules and before
    // 73-seat-late.rules. With device control on, one fixed line replaces every tag of a
    // device that a main line matched (by the marker it set), so that the seat's uaccess ACL
    // never reaches it; off, no rule line. Takes nothing from the database.
    static std::string lateRules(bool deviceControlOn);

    // The whole reset rules file, which must sort before every rules file that assigns an
    // owner, group or mode. A device that a main line ever controlled keeps ControlledTag
    // until it is removed; an event of a device that a main line controlled at its last one
    // starts from the owner, group and mode the kernel gives a new node, so that a record
    // that went, or device control switched off, takes them away at the next event. Lines
    // that still match set them again. Fixed text.
    static std::string resetRules();

    // The tag the late line gives every controlled device, and which stays with it.
    static const char *const ControlledTag;

    // Every rendered line matches only while this property does not hold this value yet, and
    // sets it; the late file matches it (VEXA::UdevForm's).
    static const char *const MarkerProperty;
    static const char *const MarkerValue;
    // The property names each rendered line sets (VEXA::UdevForm's).
    static const char *const DeviceProperty;
    static const char *const RuleProperty;
    // The label that ends each run; a GOTO reaches the first one after it, its own run's.
    static const char *const RunEndLabel;
};

} // namespace VexaAdm
