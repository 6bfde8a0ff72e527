// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "databasedirectory.h"

#include <mutex>

namespace VEXA {
namespace Internal {

// Keeps one directory override for the whole process behind a mutex; while it is empty, current()
// answers with System.
const char *const DatabaseDirectory::System = "/etc/vexa";

namespace {

std::mutex &directoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string &overrideDirectory()
{
    // Created on first use, so it exists even for calls made during static initialisation.
    static std::string directory;
    return directory;
}

} // namespace

std::string DatabaseDirectory::current()
{
    std::lock_guard<std::mutex> guard(directoryMutex());
    // The result is a copy, so a later set() does not change it.
    return overrideDirectory().empty() ? std::string(System) : overrideDirectory();
}

void DatabaseDirectory::set(const std::string &directory)
{
    std::lock_guard<std::mutex> guard(directoryMutex());
    overrideDirectory() = directory;
}

void DatabaseDirectory::reset()
{
    set(std::string());
}

} // namespace Internal
} // namespace VEXA
