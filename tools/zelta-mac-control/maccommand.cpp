// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "maccommand.h"

#include "macsetting.h"

namespace ZeltaMacControl {

namespace {

// Turns a single command word into a query or a change of the setting, and into a process exit
// code. is-enabled goes through MacSetting::read, while enable and disable go through
// MacSetting::write once the caller is known to be privileged. The state and the help text go to
// out, and usage errors and failure reasons go to err, so a script can parse out alone.
const char *const UsageLine = "usage: zelta-mac-control is-enabled|enable|disable\n";

const char *const Help = "  is-enabled   exit 0 and print \"enabled\" when mandatory access control is on,\n"
                         "               exit 1 and print \"disabled\" when it is off (or the setting is unreadable)\n"
                         "  enable       switch it on (root only)\n"
                         "  disable      switch it off (root only)\n"
                         "The setting is /etc/zelta/mac-control.\n"
                         "exit codes: 0 success or on, 1 off or the setting could not be written, 64 usage error,\n"
                         "77 a switch run by a user other than root (nothing changed)\n";

} // namespace

int MacCommand::run(const std::vector<std::string> &arguments, bool privileged, std::ostream &out, std::ostream &err)
{
    // Rejecting an empty list here also keeps front() below valid, since it is undefined on an
    // empty vector.
    if (arguments.size() != 1) {
        err << UsageLine;
        return Usage;
    }
    const std::string &command = arguments.front();
    if (command == "--help" || command == "-h" || command == "help") {
        out << UsageLine << Help;
        return Success;
    }
    if (command == "is-enabled") {
        std::string problem;
        // Each State has a case that returns, so is-enabled never reaches the unknown-command
        // message at the end.
        switch (MacSetting::read(&problem)) {
        case MacSetting::State::On:
            out << "enabled\n";
            return Success;
        case MacSetting::State::Off:
            out << "disabled\n";
            return Off;
        case MacSetting::State::Garbled:
            // A setting we cannot trust never reads as "on".
            err << "zelta-mac-control: " << problem << "; treating mandatory access control as disabled\n";
            out << "disabled\n";
            return Off;
        }
    }
    if (command == "enable" || command == "disable") {
        // Checked before the write, so a refused switch leaves the setting as it was.
        if (!privileged) {
            err << "zelta-mac-control: " << command << ": needs root; only root may switch mandatory access control\n";
            return NotPermitted;
        }
        // Only two words get this far, so a false comparison means "disable".
        const std::string error = MacSetting::write(command == "enable");
        if (!error.empty()) {
            err << "zelta-mac-control: " << command << ": " << error << "\n";
            return Failure;
        }
        return Success;
    }
    err << "zelta-mac-control: unknown command \"" << command << "\"\n" << UsageLine;
    return Usage;
}

} // namespace ZeltaMacControl
