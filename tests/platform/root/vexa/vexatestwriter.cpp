// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

// A separate process that writes the database, for the tests that kill writers or run
// several at once: vexa-test-writer crash <dir> <first step>
//                  vexa-test-writer add <dir> <name prefix> <count>
//                  vexa-test-writer read <dir> <expected count> <seconds>

#include "crashoperations.h"
#include "recorddump.h"

#include <vexa/databasedirectory_testing.h>
#include <vexa/error.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <unistd.h>

namespace {

// Unbuffered, so that every line written before a SIGKILL reaches the test.
void say(const std::string &line)
{
    const std::string text = line + "\n";
    if (::write(STDOUT_FILENO, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::_Exit(3);
    }
}

int crash(long first)
{
    VEXA::DevicesFile &file = VEXA::DevicesFile::instance();
    for (long index = first; index < first + 100000; ++index) {
        say("begin " + std::to_string(index));
        applyCrashOperation(file, index);
        say("done " + std::to_string(index));
    }
    return 0;
}

int add(const std::string &prefix, long count)
{
    VEXA::DevicesFile &file = VEXA::DevicesFile::instance();
    for (long n = 0; n < count; ++n) {
        // Small records: the test is about lost updates, not about file size.
        VEXA::Dev device = crashDevice(n);
        device.setName(prefix + "-" + std::to_string(n));
        device.setDescription("added by " + prefix);
        file.add(device);
    }
    return 0;
}

// Loads until the expected number of records is there; any failed load is a torn file.
int read(size_t expected, int seconds)
{
    VEXA::DevicesFile &file = VEXA::DevicesFile::instance();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    long loads = 0;
    while (std::chrono::steady_clock::now() < end) {
        file.load();
        ++loads;
        const size_t count = file.items.size();
        freeItems(file.items);
        if (count == expected) {
            say("loads " + std::to_string(loads));
            return 0;
        }
        ::usleep(5000);
    }
    std::cerr << "the expected records did not appear in time\n";
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::cerr << "usage: vexa-test-writer crash|add|read <dir> ...\n";
        return 64;
    }
    VEXA::DatabaseDirectoryTesting::setDirectory(argv[2]);
    try {
        const std::string mode = argv[1];
        if (mode == "crash") {
            return crash(std::atol(argv[3]));
        }
        if (mode == "add" && argc == 5) {
            return add(argv[3], std::atol(argv[4]));
        }
        if (mode == "read" && argc == 5) {
            return read(static_cast<size_t>(std::atol(argv[3])), std::atoi(argv[4]));
        }
    } catch (const std::exception &error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    std::cerr << "usage: vexa-test-writer crash|add|read <dir> ...\n";
    return 64;
}
