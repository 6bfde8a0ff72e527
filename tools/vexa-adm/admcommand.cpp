// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "admcommand.h"

#include "admmatch.h"
#include "admpaths.h"
#include "admstatus.h"
#include "changedfile.h"
#include "commitreport.h"
#include "devicecontrolstate.h"
#include "policycommand.h"
#include "recordcommand.h"
#include "renderedrules.h"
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

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VexaAdm {

namespace {

// Serialises commits and switches, so that a commit that read an older database can never
// rename its file over the one of a later commit.
class CommitLock
{
public:
    CommitLock()
    {
        const std::string &path = AdmPaths::current().lockFile;
        // The state lives beside the database, whose directory need not exist yet. The
        // settings module reads the database there as an ordinary user, whatever root's umask.
        if (path.find('/') != std::string::npos) {
            FileHelpers::ensureDirectory(FileHelpers::directoryOf(path), 0755);
        }
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) {
            throw std::runtime_error("cannot open lock file " + path + ": " + std::strerror(errno));
        }
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int error = errno;
                ::close(m_fd);
                throw std::runtime_error("cannot lock " + path + ": " + std::strerror(error));
            }
        }
    }
    ~CommitLock()
    {
        ::close(m_fd);
    }
    CommitLock(const CommitLock &) = delete;
    CommitLock &operator=(const CommitLock &) = delete;

private:
    int m_fd = -1;
};

// Applies the database to udev. With a switch, the new state is stored before any rules file
// is touched, and put back when the rules for it could not be written, so that the state
// always names the rules in force.
int commit(std::ostream &out, std::ostream &err, const std::optional<bool> &switchTo, const std::optional<UnlistedPolicy::Value> &unlistedTo)
{
    const AdmPaths &paths = AdmPaths::current();
    UnlistedPolicy::Value unlisted = UnlistedPolicy::Allow;
    std::optional<UnlistedPolicy::Value> previousUnlisted;
    try {
        previousUnlisted = UnlistedPolicy::read();
        unlisted = unlistedTo ? *unlistedTo : *previousUnlisted;
    } catch (const std::exception &e) {
        // A garbled setting is replaced by a switch, and means nothing while control is off:
        // switching off must work whatever /etc/vexa holds.
        if (unlistedTo) {
            unlisted = *unlistedTo;
        } else if (!switchTo || *switchTo) {
            err << "vexa-adm: " << e.what() << "; " << paths.rulesFile << " left unchanged\n";
            return AdmCommand::ReadFailed;
        }
    }
    bool on;
    if (switchTo) {
        on = *switchTo;
    } else {
        try {
            on = DeviceControlState::read();
        } catch (const std::exception &e) {
            err << "vexa-adm: " << e.what() << "; " << paths.rulesFile << " left unchanged\n";
            return AdmCommand::ReadFailed;
        }
    }

    UdevRulesRenderer::Output output;
    if (on) {
        try {
            const VEXA::LoadedItems rules(VEXA::RulesFile::instance());
            const VEXA::LoadedItems devices(VEXA::DevicesFile::instance());
            output = UdevRulesRenderer::render(true, devices.items(), rules.items());
        } catch (const std::exception &e) {
            err << "vexa-adm: cannot read the device database: " << e.what() << "; " << paths.rulesFile << " left unchanged";
            err << (switchTo ? ", device control not switched\n" : "\n");
            return AdmCommand::ReadFailed;
        }
    } else {
        // Switching off must work even when the database is damaged.
        output = UdevRulesRenderer::render(false, {}, {});
    }

    // A switch that cannot be stored (a full or read-only /etc/vexa) changes nothing.
    std::optional<bool> previous;
    if (switchTo) {
        try {
            previous = DeviceControlState::read();
        } catch (const std::exception &) {
            // A garbled state is replaced; there is nothing to put back.
        }
        try {
            DeviceControlState::write(*switchTo);
        } catch (const std::exception &e) {
            err << "vexa-adm: " << e.what() << "; the rules files are left unchanged, device control not switched\n";
            return AdmCommand::WriteFailed;
        }
    }
    const auto restoreSwitches = [&](bool unlistedWritten) {
        try {
            if (switchTo) {
                if (!previous) {
                    throw std::runtime_error("the state read before the switch was unreadable and cannot be put back");
                }
                DeviceControlState::write(*previous);
            }
            if (unlistedTo && unlistedWritten) {
                if (!previousUnlisted) {
                    throw std::runtime_error("the setting for unlisted devices read before the switch was unreadable and cannot be put back");
                }
                UnlistedPolicy::write(*previousUnlisted);
            }
        } catch (const std::exception &restoreError) {
            err << "vexa-adm: " << restoreError.what() << "; the state no longer matches " << paths.rulesFile << '\n';
        }
    };
    if (unlistedTo) {
        try {
            UnlistedPolicy::write(*unlistedTo);
        } catch (const std::exception &e) {
            err << "vexa-adm: " << e.what() << "; the rules files are left unchanged, the setting for unlisted devices not switched\n";
            restoreSwitches(false);
            return AdmCommand::WriteFailed;
        }
    }

    // Each file is replaced only when it should hold something else: a commit that changes
    // nothing (a refused request, a repeated commit) writes nothing and reloads nothing.
    ChangedFile resetFile(paths.resetRulesFile);
    ChangedFile lateFile(paths.lateRulesFile);
    ChangedFile mainFile(paths.rulesFile);
    ChangedFile unlistedFile(paths.unlistedRulesFile);
    const std::string reset = UdevRulesRenderer::resetRules();
    const std::string late = UdevRulesRenderer::lateRules(on);
    const std::string unlistedRules = UnlistedRules::render(on, unlisted);
    const bool unlistedChange = unlistedFile.differs(unlistedRules);
    // A first file that keeps nothing out changes no device.
    const bool unlistedReach = unlistedChange && (unlistedFile.exists() || unlistedRules != UnlistedRules::render(false, UnlistedPolicy::Allow));
    const bool rulesChange = resetFile.differs(reset) || lateFile.differs(late) || mainFile.differs(output.rules) || unlistedChange;

    CommitReport lastReport;
    std::string noReport;
    const bool hadReport = lastReport.read(&noReport);
    // udev has these rules unless the last commit did not get them to it.
    const bool udevCurrent = !rulesChange && hadReport && lastReport.udevApplied;

    // Asked once: a udevd that starts later gets the rules at its start, and the report that
    // says udev lacks them makes the next commit catch up.
    const bool udevRunning = !udevCurrent && UdevReloader::udevdRunning();

    // What the lines that this replace changes reach, in the file in force and in the new
    // one; read only when udev is to get them. The lines both files share reach the same
    // devices in the same order before and after, and a file of many devices is mostly those.
    // That holds only for a file that udev has: after a commit that did not get to udev, all
    // lines of both count. Nothing when the old file cannot be read: any device may then be
    // matched by it.
    std::optional<std::vector<RenderedRules::Line>> before = std::vector<RenderedRules::Line>();
    std::vector<RenderedRules::Line> after;
    std::string problem;
    if (udevRunning) {
        static const std::string noFile;
        const std::string *old = &noFile;
        if (mainFile.exists()) {
            std::string unreadable;
            const std::optional<std::string> &text = mainFile.contents(&unreadable);
            if (text) {
                old = &*text;
            } else {
                err << "vexa-adm: " << unreadable << "; every device gets a change event\n";
                before.reset();
            }
        }
        RenderedRules::Difference changed;
        if (hadReport && lastReport.udevApplied) {
            changed = RenderedRules::difference(*old, output.rules);
        } else {
            changed.before = *old;
            changed.after = output.rules;
        }
        std::string unreadable;
        if (before && !RenderedRules::parse(changed.before, &*before, &unreadable, changed.firstNumber)) {
            err << "vexa-adm: " << paths.rulesFile << ": " << unreadable << "; every device gets a change event\n";
            before.reset();
        }
        if (!RenderedRules::parse(changed.after, &after, &problem, changed.firstNumber)) {
            // Cannot happen for what the renderer writes; if it did, reach every device.
            err << "vexa-adm: cannot read back the rules just written (" << problem << "); every device gets a change event\n";
        }
        // What the unlisted devices get changed: every block and USB device may be one.
        if (unlistedReach) {
            for (const char *subsystem : {"block", "usb"}) {
                RenderedRules::Line line;
                line.matches.push_back({"SUBSYSTEM", "", "==", subsystem});
                after.push_back(line);
            }
        }
    }

    CommitReport report;
    report.committedAt = CommitReport::now();
    report.deviceControl = on;
    report.lines = output.lines;
    for (const std::string &skipped : output.skipped) {
        report.skipped.push_back(CommitReport::skippedFromText(skipped));
    }
    const bool reportCurrent = udevCurrent && lastReport.sameOutcome(report);

    int result = output.skipped.empty() ? AdmCommand::Success : AdmCommand::RecordsSkipped;
    const auto writeReport = [&](bool udevApplied) {
        report.udevApplied = udevApplied;
        try {
            report.write();
        } catch (const std::exception &e) {
            // The rules still go to udev.
            err << "vexa-adm: " << e.what() << '\n';
            result = AdmCommand::WriteFailed;
        }
    };
    if (rulesChange) {
        // Recorded before any rules file changes, so that a crash half way is caught up later.
        writeReport(false);
    }

    // The main file's lines are never in force without the late line, which alone keeps the
    // seat's user out of the devices they match: with control on the late file is written
    // first, with control off last. The late line matches no device that the main file does
    // not control, so it is harmless on its own.
    // The reset file is fixed and harmless alone: it touches only devices already tagged.
    bool mainWritten = false;
    bool unlistedWritten = false;
    try {
        resetFile.write(reset);
        if (on) {
            lateFile.write(late);
        }
        mainFile.write(output.rules);
        mainWritten = true;
        unlistedFile.write(unlistedRules);
        unlistedWritten = true;
        if (!on) {
            lateFile.write(late);
        }
    } catch (const std::exception &e) {
        err << "vexa-adm: " << e.what() << '\n';
        if (!switchTo && !unlistedTo) {
            return AdmCommand::WriteFailed;
        }
        if (mainWritten && !unlistedWritten && unlistedTo) {
            // The unlisted file holds its old lines, which are in force: so is their setting.
            try {
                if (previousUnlisted) {
                    UnlistedPolicy::write(*previousUnlisted);
                }
            } catch (const std::exception &restoreError) {
                err << "vexa-adm: " << restoreError.what() << "; the setting no longer matches " << paths.unlistedRulesFile << '\n';
            }
            err << "vexa-adm: the setting for unlisted devices not switched\n";
            return AdmCommand::WriteFailed;
        }
        if (!mainWritten) {
            // The main file decides what is in force, and it is as it was: so is the state.
            restoreSwitches(true);
            err << "vexa-adm: " << (switchTo ? "device control" : "the setting for unlisted devices") << " not switched\n";
            return AdmCommand::WriteFailed;
        }
        if (!unlistedWritten) {
            err << "vexa-adm: " << paths.unlistedRulesFile << " still holds its old lines\n";
        }
        // Switched off: no main line sets the marker the late line still looks for.
        if (!on) {
            err << "vexa-adm: device control is off; " << paths.lateRulesFile << " still holds its old line, which now matches no device\n";
        }
    }

    for (const std::string &skipped : output.skipped) {
        err << "vexa-adm: skipped " << skipped << '\n';
    }

    if (udevCurrent) {
        if (!reportCurrent) {
            writeReport(true);
        }
    } else if (udevRunning) {
        std::string error;
        if (!UdevReloader::reload(&error)) {
            err << "vexa-adm: rules written to " << paths.rulesFile << ", but udev did not reload them: " << error << '\n';
            result = AdmCommand::ReloadFailed;
            if (!rulesChange) {
                writeReport(false);
            }
        } else if (!UdevTrigger::apply(UdevTrigger::commands(problem.empty() ? before : std::nullopt, after), &error)) {
            err << "vexa-adm: rules reloaded, but connected devices may not all have them yet: " << error << '\n';
            if (result == AdmCommand::Success || result == AdmCommand::RecordsSkipped) {
                result = AdmCommand::TriggerFailed;
            }
            if (!rulesChange) {
                writeReport(false);
            }
        } else {
            writeReport(true);
        }
    } else {
        out << "udevd is not running: rules written to " << paths.rulesFile << "; they apply when udevd starts.\n";
        if (!rulesChange) {
            writeReport(false);
        }
    }
    // A switch exits non-zero only when it was not stored: callers take any other exit as
    // "not switched" and would show a mode the system is not in. What was skipped or not
    // reloaded is still said above.
    if (switchTo || unlistedTo) {
        return AdmCommand::Success;
    }
    return result;
}

} // namespace

std::string AdmCommand::usage()
{
    return "usage: vexa-adm state [enable|disable] | vexa-adm commit | vexa-adm status [--json]\n"
           "       vexa-adm state enable --confirm-within SECONDS | state confirm|revert\n"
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
    const bool isSwitch = args.size() == 2 && args[0] == "state" && (args[1] == "enable" || args[1] == "disable");
    const bool isCommit = args.size() == 1 && args[0] == "commit";
    if (!isSwitch && !isCommit) {
        err << usage();
        return Usage;
    }

    if (!privileged) {
        // Said before the lock file, which an ordinary user may not open, is tried.
        err << "vexa-adm: " << (isSwitch ? "state " + args[1] : args[0]) << ": needs root; run it as root (for example with sudo)\n";
        return NotPermitted;
    }
    return commitLocked(out, err, isSwitch ? std::optional<bool>(args[1] == "enable") : std::nullopt);
}

int AdmCommand::commitLocked(std::ostream &out, std::ostream &err, const std::optional<bool> &switchTo, const std::optional<UnlistedPolicy::Value> &unlistedTo)
{
    try {
        CommitLock lock;
        const int code = commit(out, err, switchTo, unlistedTo);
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
    std::optional<CommitLock> lock;
    try {
        lock.emplace();
    } catch (const std::exception &e) {
        err << "vexa-adm: " << e.what() << '\n';
        return WriteFailed;
    }
    return what();
}

int AdmCommand::commitHoldingLock(
    std::ostream &out, std::ostream &err, const std::optional<bool> &switchTo, const std::optional<UnlistedPolicy::Value> &unlistedTo)
{
    return commit(out, err, switchTo, unlistedTo);
}

} // namespace VexaAdm
