// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "udevadmprocess.h"

#include "admpaths.h"

#include <filehelpers/filehelpers.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace VexaAdm {

namespace {

std::string commandLine(const std::string &program, const std::vector<std::string> &arguments)
{
    std::string text = program;
    for (const std::string &argument : arguments) {
        text += ' ' + argument;
    }
    return text;
}

} // namespace

Tools::Result<> UdevadmProcess::run(const std::vector<std::string> &arguments, int timeoutMilliseconds)
{
    const std::string &program = AdmPaths::current().udevadm;
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    // Only the caller's message language passes on; nothing else of the environment may
    // change what udevadm does as root.
    std::vector<std::string> environment{"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    const char *language = std::getenv("LC_ALL");
    // A plain name only: a path would make udevadm load locale data from wherever it points.
    if (language && FileHelpers::isPlainLocaleName(language)) {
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
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);

    pid_t pid;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return Tools::Result<>::failure("cannot run " + program + ": " + std::strerror(spawned));
    }

    // Waited for with a limit: the helper kills the whole commit after 30 s, and a udevadm
    // left behind then would still be changing devices. A pidfd wakes the wait the moment
    // udevadm ends; without one (an old kernel) the wait polls, ever less often.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    auto pause = std::chrono::microseconds(100);
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            const int waitError = errno;
            if (pidfd >= 0) {
                ::close(pidfd);
            }
            return Tools::Result<>::failure("cannot wait for " + program + ": " + std::strerror(waitError));
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
            if (pidfd >= 0) {
                ::close(pidfd);
            }
            char limit[32];
            std::snprintf(limit, sizeof(limit), "%.1f", timeoutMilliseconds / 1000.0);
            return Tools::Result<>::failure(commandLine(program, arguments) + " did not finish within " + limit + " s and was stopped");
        }
        if (pidfd >= 0) {
            pollfd ended{pidfd, POLLIN, 0};
            // At least a millisecond, so that the deadline is reached rather than spun towards.
            ::poll(&ended, 1, static_cast<int>(std::max<long long>(left.count(), 1)));
        } else {
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::microseconds(5000));
        }
    }
    if (pidfd >= 0) {
        ::close(pidfd);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return Tools::Result<>::success();
    }
    if (WIFEXITED(status)) {
        return Tools::Result<>::failure(commandLine(program, arguments) + " exited with code " + std::to_string(WEXITSTATUS(status)));
    }
    return Tools::Result<>::failure(commandLine(program, arguments) + " was killed by signal " + std::to_string(WTERMSIG(status)));
}

} // namespace VexaAdm
