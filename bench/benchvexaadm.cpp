// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

// vexa-adm for the change benchmark: the same command code, with every path moved under the
// directory given as the first argument through the tool's test seam. Never installed.
//   bench-vexa-adm DIRECTORY commit | state enable | ...

#include <admcommand.h>
#include <admpaths_testing.h>

#include <vexa/databasedirectory_testing.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

// Paths and the command line differ between the versions the benchmark compares.
template<typename P>
auto setNewerPaths(P &paths, const std::string &directory, int) -> decltype(paths.reportFile = directory, void())
{
    paths.resetRulesFile = directory + "/rules.d/00-vexa-dcc-reset.rules";
    paths.reportFile = directory + "/db/last-commit.json";
}
template<typename P>
void setNewerPaths(P &, const std::string &, long)
{
}

// The files of the setting for unlisted devices, where the build has them: left at their
// system paths, a commit would write the host's udev rules.
template<typename P>
auto setUnlistedPaths(P &paths, const std::string &directory, int) -> decltype(paths.unlistedRulesFile = directory, void())
{
    paths.unlistedRulesFile = directory + "/rules.d/61-vexa-dcc-unlisted.rules";
    paths.unlistedFile = directory + "/db/unlisted-devices";
}
template<typename P>
void setUnlistedPaths(P &, const std::string &, long)
{
}

template<typename C>
auto runCommand(const std::vector<std::string> &args, int) -> decltype(C::run(args, true, std::cout, std::cerr))
{
    return C::run(args, true, std::cout, std::cerr);
}
template<typename C>
int runCommand(const std::vector<std::string> &args, long)
{
    return C::run(args, std::cout, std::cerr);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::cerr << "usage: bench-vexa-adm DIRECTORY COMMAND...\n";
        return 64;
    }
    const std::string directory = argv[1];
    VEXA::DatabaseDirectoryTesting::setDirectory(directory + "/db");
    VexaAdm::AdmPaths paths = VexaAdm::AdmPaths::system();
    paths.stateFile = directory + "/db/device-control";
    paths.lockFile = directory + "/db/.vexa-adm.lock";
    paths.rulesFile = directory + "/rules.d/60-vexa-dcc.rules";
    paths.lateRulesFile = directory + "/rules.d/72-vexa-dcc-late.rules";
    paths.udevControlSocket = directory + "/control";
    paths.udevadm = directory + "/udevadm";
    setNewerPaths(paths, directory, 0);
    setUnlistedPaths(paths, directory, 0);
    VexaAdm::AdmPathsTesting::setPaths(paths);
    return runCommand<VexaAdm::AdmCommand>(std::vector<std::string>(argv + 2, argv + argc), 0);
}
