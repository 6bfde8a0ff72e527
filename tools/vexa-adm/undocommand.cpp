// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "undocommand.h"

#include "admcommand.h"
#include "devicecontrolstate.h"
#include "pendingundo_p.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

namespace VexaAdm {

namespace {

using Switch = PendingUndo::Switch;

// What the messages call the switch.
std::string subject(Switch what)
{
    return what == Switch::DeviceControl ? "device control" : "the setting for unlisted devices";
}

std::string confirmCommand(Switch what)
{
    return what == Switch::DeviceControl ? "vexa-adm state confirm" : "vexa-adm unlisted confirm";
}

std::string valueWord(Switch what)
{
    if (what == Switch::DeviceControl) {
        return DeviceControlState::read() ? "enabled" : "disabled";
    }
    return UnlistedPolicy::word(UnlistedPolicy::read());
}

int commitTo(Switch what, const std::string &value, std::ostream &out, std::ostream &err)
{
    if (what == Switch::DeviceControl) {
        return AdmCommand::commitHoldingLock(out, err, value == "enabled", std::nullopt);
    }
    return AdmCommand::commitHoldingLock(out, err, std::nullopt, UnlistedPolicy::fromWord(value));
}

// Puts back what entry restores and marks it undone (kept for a confirmation that comes too
// late); holding the lock. A failed undo leaves the entry waiting, to be tried again.
int undo(std::vector<PendingUndo::Entry> *entries, PendingUndo::Entry entry, std::ostream &out, std::ostream &err)
{
    const int code = commitTo(entry.what, entry.restore, out, err);
    if (code != AdmCommand::Success) {
        err << "vexa-adm: the switch of " << subject(entry.what) << " could not be undone; it is tried again\n";
        return code;
    }
    entry.undone = true;
    PendingUndo::put(entries, entry);
    try {
        PendingUndo::write(*entries);
    } catch (const std::exception &e) {
        err << "vexa-adm: " << e.what() << '\n';
        return AdmCommand::WriteFailed;
    }
    return AdmCommand::Success;
}

// Undoes each waiting switch whose deadline has passed, or each one with all; holding the lock.
int undoDue(bool all, std::ostream &out, std::ostream &err)
{
    std::vector<PendingUndo::Entry> entries;
    try {
        entries = PendingUndo::read();
    } catch (const std::exception &e) {
        err << "vexa-adm: " << e.what() << "; nothing was undone\n";
        return AdmCommand::ReadFailed;
    }
    int result = AdmCommand::Success;
    const std::vector<PendingUndo::Entry> waiting = entries;
    for (const PendingUndo::Entry &entry : waiting) {
        if (entry.undone || (!all && PendingUndo::now() < entry.deadline)) {
            continue;
        }
        const int code = undo(&entries, entry, out, err);
        if (code == AdmCommand::Success) {
            err << "vexa-adm: the switch of " << subject(entry.what) << " was not confirmed in time and was undone\n";
            syslog(LOG_AUTHPRIV | LOG_NOTICE, "the switch of %s was not confirmed in time and was undone", subject(entry.what).c_str());
        } else {
            result = code;
        }
    }
    return result;
}

// The file's lines and the one of what; holding the lock. NotPending when there is none.
int findWaiting(Switch what, std::vector<PendingUndo::Entry> *entries, std::optional<PendingUndo::Entry> *entry, std::ostream &err)
{
    try {
        *entries = PendingUndo::read();
    } catch (const std::exception &e) {
        err << "vexa-adm: " << e.what() << '\n';
        return AdmCommand::ReadFailed;
    }
    *entry = PendingUndo::find(*entries, what);
    if (!*entry) {
        err << "vexa-adm: no switch of " << subject(what) << " waits for a confirmation\n";
        return AdmCommand::NotPending;
    }
    return AdmCommand::Success;
}

// True when a switch waits whose deadline has passed; read without the lock, so only a hint.
bool anyDue()
{
    try {
        const std::vector<PendingUndo::Entry> entries = PendingUndo::read();
        return std::any_of(
            entries.begin(), entries.end(), [](const PendingUndo::Entry &entry) { return !entry.undone && PendingUndo::now() >= entry.deadline; });
    } catch (const std::exception &) {
        // Said by the command that reads it under the lock.
        return false;
    }
}

void sleepSeconds(std::int64_t seconds)
{
    timespec wait{static_cast<time_t>(seconds), 0};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) { }
}

// The detached process: wakes every second (a suspend or a changed clock then moves no
// deadline) until no switch waits, and undoes each one whose time has run out.
void watch()
{
    int failures = 0;
    for (;;) {
        std::vector<PendingUndo::Entry> entries;
        try {
            entries = PendingUndo::read();
        } catch (const std::exception &) {
            return;
        }
        std::optional<std::int64_t> next;
        for (const PendingUndo::Entry &entry : entries) {
            if (!entry.undone) {
                next = next ? std::min(*next, entry.deadline) : entry.deadline;
            }
        }
        if (!next) {
            return;
        }
        const std::int64_t now = PendingUndo::now();
        if (now < *next) {
            sleepSeconds(std::min<std::int64_t>(*next - now, 1));
            continue;
        }
        std::ostringstream out;
        std::ostringstream err;
        const int code = AdmCommand::withLock(err, [&] { return undoDue(false, out, err); });
        if (code != AdmCommand::Success) {
            syslog(LOG_AUTHPRIV | LOG_ERR, "%s", err.str().c_str());
            // The next privileged run or the next boot tries again after the last attempt.
            if (++failures >= 12) {
                return;
            }
            sleepSeconds(5);
        }
    }
}

// Leaves the session and every open file of the caller (the helper's pipes among them, so
// that it sees the tool end), then watches.
[[noreturn]] void detachAndWatch()
{
    if (::setsid() < 0) {
        ::_exit(1);
    }
    const pid_t grandchild = ::fork();
    if (grandchild != 0) {
        ::_exit(grandchild > 0 ? 0 : 1);
    }
    std::signal(SIGHUP, SIG_IGN);
    if (::chdir("/") != 0) {
        ::_exit(1);
    }
    ::umask(022);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) {
        ::_exit(1);
    }
    for (int fd = 0; fd <= 2; ++fd) {
        ::dup2(null, fd);
    }
    ::close_range(3, ~0U, 0);
    watch();
    ::_exit(0);
}

bool startWatcher()
{
    const auto &starter = Internal::undoWatcherStarter().get();
    if (starter) {
        return starter();
    }
    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        detachAndWatch();
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

bool UndoCommand::handles(const std::vector<std::string> &args)
{
    if (!args.empty() && args[0] == "undo-pending") {
        return true;
    }
    if (args.size() == 2 && args[0] == "state" && (args[1] == "confirm" || args[1] == "revert")) {
        return true;
    }
    return args.size() > 2 && args[0] == "state" && args[2] == "--confirm-within";
}

std::optional<int> UndoCommand::parseSeconds(const std::string &text)
{
    if (text.empty() || text.size() > 4 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const int seconds = std::stoi(text);
    if (seconds < 1 || seconds > PendingUndo::MaxSeconds) {
        return std::nullopt;
    }
    return seconds;
}

std::string UndoCommand::usage()
{
    return "usage: vexa-adm state enable --confirm-within SECONDS | state confirm | state revert\n"
           "       vexa-adm undo-pending [--all]\n"
           "  state enable --confirm-within SECONDS\n"
           "            switch device control on, and off again unless \"state confirm\" comes\n"
           "            within SECONDS (1 to 600); the switch undoes itself without the\n"
           "            session or the caller\n"
           "  state confirm  keep the switch; exit 10 when its time had run out and it was\n"
           "            undone, 11 when no switch waits\n"
           "  state revert   undo the waiting switch now\n"
           "  undo-pending   undo the waiting switches whose time has run out; with --all\n"
           "            every waiting switch (at boot: nobody is left to confirm it)\n";
}

int UndoCommand::run(const std::vector<std::string> &args, bool privileged, std::ostream &out, std::ostream &err)
{
    const bool boot = args.size() == 2 && args[0] == "undo-pending" && args[1] == "--all";
    const bool undoPending = args.size() == 1 && args[0] == "undo-pending";
    const bool enable = args.size() == 4 && args[1] == "enable" && parseSeconds(args[3]);
    const bool confirming = args.size() == 2 && args[0] == "state" && args[1] == "confirm";
    const bool reverting = args.size() == 2 && args[0] == "state" && args[1] == "revert";
    if (!boot && !undoPending && !enable && !confirming && !reverting) {
        err << usage();
        return AdmCommand::Usage;
    }
    if (!privileged) {
        std::string words;
        for (const std::string &word : args) {
            words += (words.empty() ? "" : " ") + word;
        }
        err << "vexa-adm: " << words << ": needs root; run it as root (for example with sudo)\n";
        return AdmCommand::NotPermitted;
    }
    if (enable) {
        return switchWithUndo(Switch::DeviceControl, "enabled", *parseSeconds(args[3]), out, err);
    }
    if (confirming) {
        return confirm(Switch::DeviceControl, out, err);
    }
    if (reverting) {
        return revert(Switch::DeviceControl, out, err);
    }
    return AdmCommand::withLock(err, [&] { return undoDue(boot, out, err); });
}

int UndoCommand::switchWithUndo(Switch what, const std::string &value, int seconds, std::ostream &out, std::ostream &err)
{
    const int code = AdmCommand::withLock(err, [&] {
        // An older switch whose time ran out is undone first: its value is then the one to restore.
        const int due = undoDue(false, out, err);
        if (due != AdmCommand::Success) {
            err << "vexa-adm: " << subject(what) << " not switched\n";
            return due;
        }
        std::vector<PendingUndo::Entry> entries;
        std::string current;
        try {
            entries = PendingUndo::read();
            current = valueWord(what);
        } catch (const std::exception &e) {
            err << "vexa-adm: " << e.what() << "; nothing to undo the switch to, " << subject(what) << " not switched\n";
            return int(AdmCommand::ReadFailed);
        }
        // Two switches before a confirmation: the undo still goes back to before the first.
        const std::optional<PendingUndo::Entry> waiting = PendingUndo::find(entries, what);
        PendingUndo::Entry entry;
        entry.what = what;
        entry.restore = waiting && !waiting->undone ? waiting->restore : current;
        // Whole seconds, rounded up: the caller gets at least the time it asked for.
        entry.deadline = PendingUndo::now() + seconds + 1;
        const std::vector<PendingUndo::Entry> before = entries;
        PendingUndo::put(&entries, entry);
        // Stored before the switch: a switch is never in force without its undo.
        try {
            PendingUndo::write(entries);
        } catch (const std::exception &e) {
            err << "vexa-adm: " << e.what() << "; " << subject(what) << " not switched\n";
            return int(AdmCommand::WriteFailed);
        }
        const int switched = commitTo(what, value, out, err);
        if (switched != AdmCommand::Success) {
            try {
                PendingUndo::write(before);
            } catch (const std::exception &e) {
                err << "vexa-adm: " << e.what() << '\n';
            }
        }
        return switched;
    });
    if (code != AdmCommand::Success) {
        return code;
    }
    if (!startWatcher()) {
        err << "vexa-adm: cannot start the process that undoes the switch in time; undone now\n";
        revert(what, out, err);
        return AdmCommand::WriteFailed;
    }
    out << subject(what) << " switched; confirm within " << seconds << " seconds with \"" << confirmCommand(what) << "\", or it is undone\n";
    return AdmCommand::Success;
}

int UndoCommand::confirm(Switch what, std::ostream &out, std::ostream &err)
{
    return AdmCommand::withLock(err, [&] {
        std::vector<PendingUndo::Entry> entries;
        std::optional<PendingUndo::Entry> entry;
        if (const int found = findWaiting(what, &entries, &entry, err); found != AdmCommand::Success) {
            return found;
        }
        // The detached process may not have woken yet: the deadline counts, not who undoes.
        if (!entry->undone && PendingUndo::now() >= entry->deadline) {
            const int code = undo(&entries, *entry, out, err);
            if (code != AdmCommand::Success) {
                return code;
            }
            entry->undone = true;
        }
        PendingUndo::remove(&entries, what);
        try {
            PendingUndo::write(entries);
        } catch (const std::exception &e) {
            err << "vexa-adm: " << e.what() << "; nothing was confirmed\n";
            return int(AdmCommand::WriteFailed);
        }
        if (entry->undone) {
            err << "vexa-adm: too late: the time for the confirmation had run out and the switch of " << subject(what) << " was undone\n";
            return int(AdmCommand::Undone);
        }
        out << "switch of " << subject(what) << " confirmed\n";
        return int(AdmCommand::Success);
    });
}

int UndoCommand::revert(Switch what, std::ostream &out, std::ostream &err)
{
    return AdmCommand::withLock(err, [&] {
        std::vector<PendingUndo::Entry> entries;
        std::optional<PendingUndo::Entry> entry;
        if (const int found = findWaiting(what, &entries, &entry, err); found != AdmCommand::Success) {
            return found;
        }
        if (!entry->undone) {
            const int code = undo(&entries, *entry, out, err);
            if (code != AdmCommand::Success) {
                return code;
            }
        }
        PendingUndo::remove(&entries, what);
        try {
            PendingUndo::write(entries);
        } catch (const std::exception &e) {
            // Undone already; the line left says so to a later confirmation.
            err << "vexa-adm: " << e.what() << '\n';
        }
        out << "switch of " << subject(what) << " undone\n";
        return int(AdmCommand::Success);
    });
}

void UndoCommand::completeOverdue(std::ostream &err)
{
    if (!anyDue()) {
        return;
    }
    std::ostringstream out;
    AdmCommand::withLock(err, [&] { return undoDue(false, out, err); });
}

void UndoCommand::replacedBySwitch(const std::optional<bool> &switchTo, const std::optional<UnlistedPolicy::Value> &unlistedTo)
{
    try {
        std::vector<PendingUndo::Entry> entries = PendingUndo::read();
        const std::vector<PendingUndo::Entry> before = entries;
        if (switchTo) {
            PendingUndo::remove(&entries, Switch::DeviceControl);
        }
        if (unlistedTo) {
            PendingUndo::remove(&entries, Switch::Unlisted);
        }
        if (entries != before) {
            PendingUndo::write(entries);
        }
    } catch (const std::exception &) {
        // A garbled file is said by the commands that use it; this switch stands either way.
    }
}

} // namespace VexaAdm
