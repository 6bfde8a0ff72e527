// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "admcommand.h"

#include <iostream>
#include <unistd.h>

// Hands the arguments and whether the effective user is root to the command, whose result becomes
// the exit code.
int main(int argc, char **argv)
{
    // Skips the program name; argc may be 0, which gives an empty list.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return VexaAdm::AdmCommand::run(arguments, ::geteuid() == 0, std::cout, std::cerr);
}
