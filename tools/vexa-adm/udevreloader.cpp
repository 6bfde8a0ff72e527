// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "udevreloader.h"

#include "admpaths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace VexaAdm {

namespace {

// A name such as de_DE.UTF-8 or sr_RS@latin; never a path, which would make udevadm load
// locale data from wherever it points.
bool isPlainLocaleName(const char *name)
{
    if (!*name) {
        return false;
    }
    for (const char *c = name; *c; ++c) {
        const bool allowed
            = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '_' || *c == '.' || *c == '-' || *c == '@';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

} // namespace

bool UdevReloader::udevdRunning()
{
    struct stat status;
    return ::stat(AdmPaths::current().udevControlSocket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

bool UdevReloader::reload(std::string *error)
{
    const std::string &program = AdmPaths::current().udevadm;
    // udevadm's own wait for udevd is bounded well below the helper's limit for the whole
    // commit, so that a stuck udevd never leaves it running after vexa-adm was killed.
    std::vector<std::string> words{program, "control", "--reload", "--timeout=10"};
    std::vector<char *> argv;
    for (std::string &word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    // Only the caller's message language passes on; nothing else of the environment may
    // change what udevadm does as root.
    std::vector<std::string> environment{"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    const char *language = std::getenv("LC_ALL");
    if (language && isPlainLocaleName(language)) {
        environment.push_back(std::string("LC_ALL=") + language);
    }
    std::vector<char *> envp;
    for (std::string &entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // udevadm's own messages go to our standard error, where the helper picks them up.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);

    pid_t pid;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        *error = "cannot run " + program + ": " + std::strerror(spawned);
        return false;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            *error = "cannot wait for " + program + ": " + std::strerror(errno);
            return false;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return true;
    }
    if (WIFEXITED(status)) {
        *error = program + " control --reload exited with code " + std::to_string(WEXITSTATUS(status));
    } else {
        *error = program + " control --reload was killed by signal " + std::to_string(WTERMSIG(status));
    }
    return false;
}

} // namespace VexaAdm
