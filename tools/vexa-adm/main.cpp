// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "admcommand.h"

#include <iostream>

int main(int argc, char **argv)
{
    return VexaAdm::AdmCommand::run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
