// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "admcommand.h"

#include "admmatch.h"
#include "admpaths.h"
#include "admstatus.h"
#include "changedfile.h"
#include "commitreport.h"
#include "commitsummary.h"
#include "devicecontrolstate.h"
#include "policycommand.h"
#include "recordcommand.h"
#include "renderedrules.h"
#include "seatlines.h"
#include "udevreloader.h"
#include "udevrulesrenderer.h"
#include "udevtrigger.h"
#include "undocommand.h"
#include "unlistedcommand.h"
#include "unlistedpolicy.h"
#include "unlistedrules.h"

#include <filehelpers/filehelpers.h>

#include <vexa/devicesfile.h>
#include <vexa/loadeditems.h>
#include <vexa/rulesfile.h>
#include <vexa/seatdevices.h>
#include <vexa/udevdevices.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>

namespace VexaAdm {

namespace {

// Serialises commits and switches, so that a commit that read an older database can never
// rename its file over the one of a later commit.
FileHelpers::Lock lockCommits()
{
    const std::string &path = AdmPaths::current().lockFile;
    // The state lives beside the database, whose directory need not exist yet. The settings
    // module reads the database there as an ordinary user, whatever root's umask.
    if (path.find('/') != std::string::npos) {
        FileHelpers::ensureDirectory(FileHelpers::directoryOf(path), 0755);
    }
    try {
        return FileHelpers::Lock(path, "lock");
    } catch (const FileHelpers::Lock::Failure &e) {
        throw std::runtime_error((e.opening() ? "cannot open lock file " : "cannot lock ") + path + ": " + std::strerror(e.code()));
    }
}

// What a commit is asked for: a plain commit, or one that first switches device control
// ("state enable|disable") or the setting for unlisted devices ("unlisted ...").
struct CommitRequest
{
    std::optional<bool> switchTo;
    std::optional<UnlistedPolicy::Value> unlistedTo;

    bool switches() const
    {
        return switchTo || unlistedTo;
    }
};

// The plan: the state the commit puts in force and the main rules file it renders to.
struct CommitPlan
{
    bool on = false;
    UnlistedPolicy::Value unlisted = UnlistedPolicy::Allow;
    // The stored setting as read; nothing when it was unreadable.
    std::optional<UnlistedPolicy::Value> storedUnlisted;
    UdevRulesRenderer::Output output;
};

// Room for the new main file: most commits change a line or two of the one in force.
size_t expectedRulesSize(const AdmPaths &paths)
{
    struct stat status;
    return ::stat(paths.rulesFile.c_str(), &status) == 0 && S_ISREG(status.st_mode) ? size_t(status.st_size) + size_t(status.st_size) / 8 + 4096 : 0;
}

// The seat's connected devices, for a summary to be told while the records are rendered;
// nothing when they cannot be listed, which the summary then says.
std::optional<CommitSummary::Seat> listSeat()
{
    try {
        return CommitSummary::Seat{VEXA::UdevDevices::list(VEXA::SeatDevices::subsystems()), VEXA::DeviceMatcher()};
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Nothing, said on err, when the state or the database cannot be read (exit ReadFailed).
// With seat, the lines of the records that may take its devices go there.
std::optional<CommitPlan> planCommit(const CommitRequest &request, std::ostream &err, std::optional<CommitSummary::Seat> *seat)
{
    const AdmPaths &paths = AdmPaths::current();
    CommitPlan plan;
    try {
        plan.storedUnlisted = UnlistedPolicy::read();
        plan.unlisted = request.unlistedTo ? *request.unlistedTo : *plan.storedUnlisted;
    } catch (const std::exception &e) {
        // A garbled setting is replaced by a switch, and means nothing while control is off:
        // switching off must work whatever /etc/vexa holds.
        if (request.unlistedTo) {
            plan.unlisted = *request.unlistedTo;
        } else if (!request.switchTo || *request.switchTo) {
            err << "vexa-adm: " << e.what() << "; " << paths.rulesFile << " left unchanged\n";
            return std::nullopt;
        }
    }
    if (request.switchTo) {
        plan.on = *request.switchTo;
    } else {
        try {
            plan.on = DeviceControlState::read();
        } catch (const std::exception &e) {
            err << "vexa-adm: " << e.what() << "; " << paths.rulesFile << " left unchanged\n";
            return std::nullopt;
        }
    }

    if (!plan.on) {
        // Switching off must work even when the database is damaged.
        plan.output = UdevRulesRenderer::render(false, {}, {});
        return plan;
    }
    if (seat) {
        *seat = listSeat();
    }
    // Lines for the seat only where one of its devices is connected.
    const bool seatConnected = seat && *seat && !(*seat)->connected.empty();
    try {
        const VEXA::LoadedItems rules(VEXA::RulesFile::instance());
        // Each device rendered as it is read, so that the records are never all held at once;
        // a file that cannot be read so is loaded whole, as before.
        UdevRulesRenderer::Writer writer(rules.items(), expectedRulesSize(paths));
        std::optional<SeatLines> seatLines;
        if (seatConnected) {
            seatLines.emplace((*seat)->connected, rules.items());
        }
        if (VEXA::DevicesFile::instance().visit([&writer, &seatLines](const VEXA::Dev &device) {
                writer.add(device);
                if (seatLines) {
                    seatLines->add(device);
                }
            })) {
            plan.output = writer.finish();
            if (seatLines) {
                (*seat)->matcher = seatLines->matcher();
            }
        } else {
            const VEXA::LoadedItems devices(VEXA::DevicesFile::instance());
            plan.output = UdevRulesRenderer::render(true, devices.items(), rules.items());
            if (seatConnected) {
                (*seat)->matcher = VEXA::DeviceMatcher::fromRecords(devices.items(), rules.items());
            }
        }
    } catch (const std::exception &e) {
        if (seat) {
            // Nothing can be told of records that cannot be read.
            seat->reset();
        }
        err << "vexa-adm: cannot read the device database: " << e.what() << "; " << paths.rulesFile << " left unchanged";
        err << (request.switchTo ? ", device control not switched\n" : "\n");
        return std::nullopt;
    }
    return plan;
}

// What storing the switch replaced, to be put back when the rules for it cannot be written;
// nothing where the old value was unreadable.
struct StoredState
{
    std::optional<bool> previousControl;
    std::optional<UnlistedPolicy::Value> previousUnlisted;
};

// Puts back the state a switch replaced; the setting for unlisted devices only when it was
// stored. A state that cannot be put back is said on err.
void restoreState(const CommitRequest &request, const StoredState &stored, bool unlistedStored, std::ostream &err)
{
    try {
        if (request.switchTo) {
            if (!stored.previousControl) {
                throw std::runtime_error("the state read before the switch was unreadable and cannot be put back");
            }
            DeviceControlState::write(*stored.previousControl);
        }
        if (request.unlistedTo && unlistedStored) {
            if (!stored.previousUnlisted) {
                throw std::runtime_error("the setting for unlisted devices read before the switch was unreadable and cannot be put back");
            }
            UnlistedPolicy::write(*stored.previousUnlisted);
        }
    } catch (const std::exception &restoreError) {
        err << "vexa-adm: " << restoreError.what() << "; the state no longer matches " << AdmPaths::current().rulesFile << '\n';
    }
}

// Storing the state: the switch is stored before any rules file is touched. Nothing, said on
// err, when it cannot be stored (a full or read-only /etc/vexa): then it changed nothing (exit
// WriteFailed).
std::optional<StoredState> storeState(const CommitRequest &request, const CommitPlan &plan, std::ostream &err)
{
    StoredState stored;
    stored.previousUnlisted = plan.storedUnlisted;
    if (request.switchTo) {
        try {
            stored.previousControl = DeviceControlState::read();
        } catch (const std::exception &) {
            // A garbled state is replaced; there is nothing to put back.
        }
        try {
            DeviceControlState::write(*request.switchTo);
        } catch (const std::exception &e) {
            err << "vexa-adm: " << e.what() << "; the rules files are left unchanged, device control not switched\n";
            return std::nullopt;
        }
    }
    if (request.unlistedTo) {
        try {
            UnlistedPolicy::write(*request.unlistedTo);
        } catch (const std::exception &e) {
            err << "vexa-adm: " << e.what() << "; the rules files are left unchanged, the setting for unlisted devices not switched\n";
            restoreState(request, stored, false, err);
            return std::nullopt;
        }
    }
    return stored;
}

// The four rules files, what each is to hold, and what replacing them changes. Each file is
// replaced only when it should hold something else: a commit that changes nothing (a refused
// request, a repeated commit) writes nothing and reloads nothing.
struct RulesFiles
{
    RulesFiles(const AdmPaths &paths, const CommitPlan &plan)
        : reset(paths.resetRulesFile)
        , late(paths.lateRulesFile)
        , main(paths.rulesFile)
        , unlisted(paths.unlistedRulesFile)
        , resetRules(UdevRulesRenderer::resetRules())
        , lateRules(UdevRulesRenderer::lateRules(plan.on))
        , mainRules(plan.output.rules)
        , unlistedRules(UnlistedRules::render(plan.on, plan.unlisted))
        , unlistedChange(unlisted.differs(unlistedRules))
        // A first file that keeps nothing out changes no device.
        , unlistedReach(unlistedChange && (unlisted.exists() || unlistedRules != UnlistedRules::render(false, UnlistedPolicy::Allow)))
        , change(reset.differs(resetRules) || late.differs(lateRules) || main.differs(mainRules) || unlistedChange)
    {
    }

    ChangedFile reset;
    ChangedFile late;
    ChangedFile main;
    ChangedFile unlisted;
    std::string resetRules;
    std::string lateRules;
    // The plan's, which outlives this: megabytes, not copied.
    const std::string &mainRules;
    std::string unlistedRules;
    bool unlistedChange;
    // The change of the unlisted file reaches devices.
    bool unlistedReach;
    bool change;
};

// The report of the last commit; nothing when there is none or it cannot be read.
std::optional<CommitReport> lastReport()
{
    Tools::Result<CommitReport> report = CommitReport::read();
    if (!report) {
        return std::nullopt;
    }
    return std::move(*report);
}

// How the rules are to reach udev: not at all when it has them already (the files are
// unchanged and the last commit got them to it), by a reload and change events for what the
// changed lines reach while udevd runs; otherwise udevd gets them at its start.
struct UdevPlan
{
    bool current = false;
    bool running = false;
    // What the lines that this replace changes reach, in the file in force and in the new
    // one; nothing before when any device may have been matched by the old lines.
    std::optional<std::vector<RenderedRules::Line>> before = std::vector<RenderedRules::Line>();
    std::vector<RenderedRules::Line> after;
};

// Read before the files are replaced. The lines both files share reach the same devices in
// the same order before and after, and a file of many devices is mostly those. That holds
// only for a file that udev has: after a commit that did not get to udev, all lines of both
// count. Nothing before when the old file cannot be read: any device may then be matched by it.
void changedLines(const RulesFiles &files, bool udevHasFile, UdevPlan &udev, std::ostream &err)
{
    static const std::string noFile;
    const std::string *old = &noFile;
    if (files.main.exists()) {
        const std::optional<std::string> &text = files.main.contents();
        if (text) {
            old = &*text;
        } else {
            err << "vexa-adm: " << files.main.problem() << "; every device gets a change event\n";
            udev.before.reset();
        }
    }
    RenderedRules::Difference changed;
    if (udevHasFile) {
        changed = RenderedRules::difference(*old, files.mainRules);
    } else {
        changed.before = *old;
        changed.after = files.mainRules;
    }
    if (udev.before) {
        Tools::Result<std::vector<RenderedRules::Line>> before = RenderedRules::parse(changed.before, changed.firstNumber);
        if (before) {
            udev.before = std::move(*before);
        } else {
            err << "vexa-adm: " << AdmPaths::current().rulesFile << ": " << before.message() << "; every device gets a change event\n";
            udev.before.reset();
        }
    }
    Tools::Result<std::vector<RenderedRules::Line>> after = RenderedRules::parse(changed.after, changed.firstNumber);
    if (after) {
        udev.after = std::move(*after);
    } else {
        // Cannot happen for what the renderer writes; if it did, reach every device.
        err << "vexa-adm: cannot read back the rules just written (" << after.message() << "); every device gets a change event\n";
        udev.before.reset();
    }
    // What the unlisted devices get changed: every block and USB device may be one.
    if (files.unlistedReach) {
        for (const char *subsystem : {"block", "usb"}) {
            RenderedRules::Line line;
            line.matches.push_back({"SUBSYSTEM", "", "==", subsystem});
            udev.after.push_back(line);
        }
    }
}

// The plan for udev: how it is to get the rules, worked out before they are written.
UdevPlan planUdev(const RulesFiles &files, const std::optional<CommitReport> &last, std::ostream &err)
{
    UdevPlan udev;
    const bool lastApplied = last && last->udevApplied;
    // udev has these rules unless the last commit did not get them to it.
    udev.current = !files.change && lastApplied;
    // Asked once: a udevd that starts later gets the rules at its start, and the report that
    // says udev lacks them makes the next commit catch up.
    udev.running = !udev.current && UdevReloader::udevdRunning();
    if (udev.running) {
        changedLines(files, lastApplied, udev, err);
    }
    return udev;
}

// The report step: what this commit wrote, for "status", and the exit code so far. A report
// that cannot be written makes the exit WriteFailed; the rules still go to udev.
struct CommitOutcome
{
    CommitOutcome(const CommitPlan &plan, std::ostream &err)
        : err(err)
        , code(plan.output.skipped.empty() ? AdmCommand::Success : AdmCommand::RecordsSkipped)
    {
        report.committedAt = CommitReport::now();
        report.deviceControl = plan.on;
        report.lines = plan.output.lines;
        for (const std::string &skipped : plan.output.skipped) {
            report.skipped.push_back(CommitReport::skippedFromText(skipped));
        }
    }

    void writeReport(bool udevApplied)
    {
        report.udevApplied = udevApplied;
        try {
            report.write();
        } catch (const std::exception &e) {
            err << "vexa-adm: " << e.what() << '\n';
            code = AdmCommand::WriteFailed;
        }
    }

    std::ostream &err;
    CommitReport report;
    int code;
};

// How far a write of the rules files got.
struct WriteProgress
{
    bool failed = false;
    bool mainWritten = false;
    bool unlistedWritten = false;
};

// Writing with rollback: the rules files are replaced in an order in which every state between
// them is safe; rollBack() below handles a failure. The main file's lines are never in force
// without the late line, which alone keeps the seat's user out of the devices they match: with
// control on the late file is written first, with control off last. The late line matches no
// device that the main file does not control, so it is harmless on its own. The reset file is
// fixed and harmless alone: it touches only devices already tagged. A failure is said on err.
WriteProgress writeRules(RulesFiles &files, bool on, std::ostream &err)
{
    WriteProgress progress;
    try {
        files.reset.write(files.resetRules);
        if (on) {
            files.late.write(files.lateRules);
        }
        files.main.write(files.mainRules);
        progress.mainWritten = true;
        files.unlisted.write(files.unlistedRules);
        progress.unlistedWritten = true;
        if (!on) {
            files.late.write(files.lateRules);
        }
    } catch (const std::exception &e) {
        err << "vexa-adm: " << e.what() << '\n';
        progress.failed = true;
    }
    return progress;
}

// The rollback of a failed write: puts back a switch whose rules are not in force and says
// what is left. False when the commit ends here (exit WriteFailed).
bool rollBack(const CommitRequest &request, const StoredState &stored, const WriteProgress &progress, bool on, std::ostream &err)
{
    const AdmPaths &paths = AdmPaths::current();
    if (!request.switches()) {
        return false;
    }
    if (progress.mainWritten && !progress.unlistedWritten && request.unlistedTo) {
        // The unlisted file holds its old lines, which are in force: so is their setting.
        try {
            if (stored.previousUnlisted) {
                UnlistedPolicy::write(*stored.previousUnlisted);
            }
        } catch (const std::exception &restoreError) {
            err << "vexa-adm: " << restoreError.what() << "; the setting no longer matches " << paths.unlistedRulesFile << '\n';
        }
        err << "vexa-adm: the setting for unlisted devices not switched\n";
        return false;
    }
    if (!progress.mainWritten) {
        // The main file decides what is in force, and it is as it was: so is the state.
        restoreState(request, stored, true, err);
        err << "vexa-adm: " << (request.switchTo ? "device control" : "the setting for unlisted devices") << " not switched\n";
        return false;
    }
    if (!progress.unlistedWritten) {
        err << "vexa-adm: " << paths.unlistedRulesFile << " still holds its old lines\n";
    }
    // Switched off: no main line sets the marker the late line still looks for.
    if (!on) {
        err << "vexa-adm: device control is off; " << paths.lateRulesFile << " still holds its old line, which now matches no device\n";
    }
    return true;
}

// Reaching udev: brings it the rules and records whether it got them, and how, in the
// summary. When the files changed, the report saying udev lacks them was written before them.
void reachUdev(const UdevPlan &udev, bool rulesChange, bool reportCurrent, CommitOutcome &outcome, CommitSummary &summary, std::ostream &out, std::ostream &err)
{
    const AdmPaths &paths = AdmPaths::current();
    const auto udevLacksThem = [&] {
        if (!rulesChange) {
            outcome.writeReport(false);
        }
    };
    if (udev.current) {
        summary.udev = CommitSummary::Udev::Current;
        if (!reportCurrent) {
            outcome.writeReport(true);
        }
        return;
    }
    if (!udev.running) {
        summary.udev = CommitSummary::Udev::NotRunning;
        out << "udevd is not running: rules written to " << paths.rulesFile << "; they apply when udevd starts.\n";
        udevLacksThem();
        return;
    }
    summary.udev = CommitSummary::Udev::Failed;
    const Tools::Result<> reloaded = UdevReloader::reload();
    if (!reloaded) {
        err << "vexa-adm: rules written to " << paths.rulesFile << ", but udev did not reload them: " << reloaded.message() << '\n';
        outcome.code = AdmCommand::ReloadFailed;
        udevLacksThem();
        return;
    }
    std::vector<std::vector<std::string>> triggers = UdevTrigger::commands(udev.before, udev.after);
    const Tools::Result<> triggered = UdevTrigger::apply(triggers);
    if (!triggered) {
        err << "vexa-adm: rules reloaded, but connected devices may not all have them yet: " << triggered.message() << '\n';
        if (outcome.code == AdmCommand::Success || outcome.code == AdmCommand::RecordsSkipped) {
            outcome.code = AdmCommand::TriggerFailed;
        }
        udevLacksThem();
        return;
    }
    outcome.writeReport(true);
    summary.udev = CommitSummary::Udev::Sent;
    summary.changeEvents = std::move(triggers);
}

// Applies the database to udev in the steps above. With a switch, the new state is stored
// before any rules file is touched, and put back when the rules for it could not be written,
// so that the state always names the rules in force. How udev was reached goes to the summary.
int commit(std::ostream &out, std::ostream &err, const CommitRequest &request, CommitSummary &summary, bool tellSeat)
{
    const std::optional<CommitPlan> plan = planCommit(request, err, tellSeat ? &summary.seat : nullptr);
    if (!plan) {
        return AdmCommand::ReadFailed;
    }
    const std::optional<StoredState> stored = storeState(request, *plan, err);
    if (!stored) {
        return AdmCommand::WriteFailed;
    }

    RulesFiles files(AdmPaths::current(), *plan);
    const std::optional<CommitReport> last = lastReport();
    const UdevPlan udev = planUdev(files, last, err);

    CommitOutcome outcome(*plan, err);
    const bool reportCurrent = udev.current && last->sameOutcome(outcome.report);
    if (files.change) {
        // Recorded before any rules file changes, so that a crash half way is caught up later.
        outcome.writeReport(false);
    }

    const WriteProgress written = writeRules(files, plan->on, err);
    if (written.failed && !rollBack(request, *stored, written, plan->on, err)) {
        return AdmCommand::WriteFailed;
    }

    for (const std::string &skipped : plan->output.skipped) {
        err << "vexa-adm: skipped " << skipped << '\n';
    }
    reachUdev(udev, files.change, reportCurrent, outcome, summary, out, err);
    // A switch exits non-zero only when it was not stored: callers take any other exit as
    // "not switched" and would show a mode the system is not in. What was skipped or not
    // reloaded is still said above.
    return request.switches() ? AdmCommand::Success : outcome.code;
}

// A commit, then what the summary asks for said about it.
int commitAndSay(std::ostream &out, std::ostream &err, const CommitRequest &request, AdmCommand::Summary summary)
{
    CommitSummary said;
    std::ostringstream notices;
    const bool json = summary == AdmCommand::Summary::Json;
    const int code = commit(json ? notices : out, err, request, said, summary != AdmCommand::Summary::Nothing);
    if (summary != AdmCommand::Summary::Nothing) {
        said.finish(json, notices.str(), out, err);
    }
    return code;
}

} // namespace

std::string AdmCommand::usage()
{
    return "usage: vexa-adm state [enable|disable [--json]] | vexa-adm commit [--json]\n"
           "       vexa-adm state enable --confirm-within SECONDS | state confirm|revert\n"
           "       vexa-adm status [--json]\n"
           "       vexa-adm match DEVICE [--json]\n"
           "       vexa-adm device|rule list [--json] | show NAME [--json]\n"
           "       vexa-adm device|rule add NAME OPTION... | update NAME OPTION... | remove NAME\n"
           "       vexa-adm export [FILE] | vexa-adm apply FILE [--dry-run] [--json]\n"
           "       vexa-adm unlisted [allow|storage|usb] [--keep-connected] | unlisted --list-connected [--json]\n"
           "  state            exit 0 when device control is on, 1 when off\n"
           "  state enable     switch device control on and commit\n"
           "  state disable    switch device control off and commit\n"
           "  state enable --confirm-within SECONDS\n"
           "                   switch on, and off again unless \"state confirm\" comes within\n"
           "                   SECONDS (1 to 600); \"state revert\" switches off again at once\n"
           "  undo-pending [--all]\n"
           "                   undo the switches whose time for a confirmation has run out\n"
           "                   (--all: every waiting one, as at boot)\n"
           "  commit           write the device database as udev rules, reload udev and\n"
           "                   send the connected devices they concern a change event\n"
           "                   (these three name the connected devices of the graphical seat\n"
           "                   that records take; --json: that, how many connected devices\n"
           "                   the change events reached and what udev did, as JSON)\n"
           "  status [--json]  what is in force: the controlled devices and whether their\n"
           "                   nodes have what the rules give them; exit 1 when one drifts\n"
           "  match DEVICE [--json]\n"
           "                   which stored record and rule would take DEVICE (a node\n"
           "                   such as /dev/sdb1 or a path under /sys) and what it would\n"
           "                   get, before any commit; exit 1 when none would\n"
           "  device, rule     list, show, add, update or remove records, then commit (not\n"
           "                   with --no-commit); \"vexa-adm device --help\" lists the options\n"
           "  export [FILE]    the whole policy as one JSON document, to FILE or standard output\n"
           "  apply FILE       make the machine hold exactly the policy of FILE, all or\n"
           "                   nothing; --dry-run says what would change and writes nothing\n"
           "  unlisted         what devices that no record lists get: allow (as usual),\n"
           "                   storage (removable storage kept out) or usb (storage and USB\n"
           "                   interfaces but hubs, HID and audio kept out); switching commits.\n"
           "                   --list-connected: those connected now; --keep-connected: a\n"
           "                   record for each, in the same commit\n"
           "exit codes: 0 success (apply: the policy was applied, or would be with --dry-run),\n"
           "1 off (state) or taken by no record (match), 2 some records were skipped (named on\n"
           "standard error; the others were applied), 3 the database or state (match: or the\n"
           "device) could not be read (rules unchanged), 4 a file could not be written, 5 udev\n"
           "did not reload, 6 connected devices could not all be sent the change (see standard\n"
           "error), 7 unchanged (apply: nothing differs, nothing written), 8 refused (a record\n"
           "or the document; nothing written), 9 the document is of a newer format version, 10\n"
           "too late (confirm: the time had run out and the switch was undone), 11 no switch\n"
           "waits for a confirmation, 64 usage error, 77 not run as root (nothing changed); a\n"
           "switch that was stored exits 0 and names what was skipped or not reloaded on\n"
           "standard error\n"
           "\"state enable\", \"state disable\", \"commit\", \"apply\" (not with --dry-run) and\n"
           "the record commands that change records need root.\n";
}

int AdmCommand::run(const std::vector<std::string> &args, bool privileged, std::ostream &out, std::ostream &err)
{
    if (args.size() == 1 && (args[0] == "help" || args[0] == "--help")) {
        out << usage();
        return Success;
    }
    if (privileged) {
        // Before anything reads the state: a switch whose time ran out is not in force.
        UndoCommand::completeOverdue(err);
    }
    if (UndoCommand::handles(args)) {
        return UndoCommand::run(args, privileged, out, err);
    }
    if (args.size() == 1 && args[0] == "state") {
        try {
            const bool on = DeviceControlState::read();
            out << (on ? "enabled" : "disabled") << '\n';
            return on ? Success : Off;
        } catch (const std::exception &e) {
            err << "vexa-adm: " << e.what() << '\n';
            return ReadFailed;
        }
    }
    if (!args.empty() && (args[0] == "device" || args[0] == "rule")) {
        return RecordCommand::run(args, privileged, out, err);
    }
    if (!args.empty() && args[0] == "unlisted") {
        return UnlistedCommand::run(args, privileged, out, err);
    }
    if (!args.empty() && (args[0] == "export" || args[0] == "apply")) {
        return PolicyCommand::run(args, privileged, out, err);
    }
    if (!args.empty() && args[0] == "status" && (args.size() == 1 || (args.size() == 2 && args[1] == "--json"))) {
        return AdmStatus::run(args.size() == 2, out, err);
    }
    if (!args.empty() && args[0] == "match" && (args.size() == 2 || (args.size() == 3 && args[2] == "--json")) && args[1].compare(0, 1, "-") != 0) {
        return AdmMatch::run(args[1], args.size() == 3, out, err);
    }
    // --json: what the commit says, as one document (CommitSummary::finish()).
    const bool json = !args.empty() && args.back() == "--json";
    const size_t words = json ? args.size() - 1 : args.size();
    const bool isSwitch = words == 2 && args[0] == "state" && (args[1] == "enable" || args[1] == "disable");
    const bool isCommit = words == 1 && args[0] == "commit";
    if (!isSwitch && !isCommit) {
        err << usage();
        return Usage;
    }

    if (!privileged) {
        // Said before the lock file, which an ordinary user may not open, is tried.
        err << "vexa-adm: " << (isSwitch ? "state " + args[1] : args[0]) << ": needs root; run it as root (for example with sudo)\n";
        return NotPermitted;
    }
    return commitLocked(
        out, err, isSwitch ? std::optional<bool>(args[1] == "enable") : std::nullopt, std::nullopt, json ? Summary::Json : Summary::SeatWarning);
}

int AdmCommand::commitLocked(
    std::ostream &out, std::ostream &err, const std::optional<bool> &switchTo, const std::optional<UnlistedPolicy::Value> &unlistedTo, Summary summary)
{
    try {
        const FileHelpers::Lock lock = lockCommits();
        const int code = commitAndSay(out, err, CommitRequest{switchTo, unlistedTo}, summary);
        if (code == Success && (switchTo || unlistedTo)) {
            UndoCommand::replacedBySwitch(switchTo, unlistedTo);
        }
        return code;
    } catch (const std::exception &e) {
        err << "vexa-adm: " << e.what() << '\n';
        return WriteFailed;
    }
}

int AdmCommand::withLock(std::ostream &err, const std::function<int()> &what)
{
    bool locked = false;
    try {
        const FileHelpers::Lock lock = lockCommits();
        locked = true;
        return what();
    } catch (const std::exception &e) {
        // What what() throws is its caller's to say.
        if (locked) {
            throw;
        }
        err << "vexa-adm: " << e.what() << '\n';
        return WriteFailed;
    }
}

int AdmCommand::commitHoldingLock(
    std::ostream &out, std::ostream &err, const std::optional<bool> &switchTo, const std::optional<UnlistedPolicy::Value> &unlistedTo, Summary summary)
{
    return commitAndSay(out, err, CommitRequest{switchTo, unlistedTo}, summary);
}

} // namespace VexaAdm
