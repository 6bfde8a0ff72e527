// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "pendingundo.h"
#include "pendingundo_p.h"

#include "admpaths.h"
#include "unlistedpolicy.h"

#include <filehelpers/filehelpers.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace VexaAdm {

namespace {

std::optional<PendingUndo::Switch> switchFromWord(const std::string &word)
{
    for (const PendingUndo::Switch what : {PendingUndo::Switch::DeviceControl, PendingUndo::Switch::Unlisted}) {
        if (word == PendingUndo::word(what)) {
            return what;
        }
    }
    return std::nullopt;
}

bool isRestoreWord(PendingUndo::Switch what, const std::string &word)
{
    if (what == PendingUndo::Switch::DeviceControl) {
        return word == "enabled" || word == "disabled";
    }
    return UnlistedPolicy::fromWord(word).has_value();
}

// Decimal digits only, no sign, at most what fits: a deadline is never before the epoch.
bool parseDeadline(const std::string &text, std::int64_t *deadline)
{
    if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    *deadline = std::stoll(text);
    return true;
}

} // namespace

TestHook<std::function<std::int64_t()>> &Internal::pendingUndoClock()
{
    static TestHook<std::function<std::int64_t()>> hook;
    return hook;
}

TestHook<std::function<bool()>> &Internal::undoWatcherStarter()
{
    static TestHook<std::function<bool()>> hook;
    return hook;
}

const char *PendingUndo::word(Switch what)
{
    return what == Switch::DeviceControl ? "device-control" : "unlisted";
}

std::vector<PendingUndo::Entry> PendingUndo::read()
{
    const std::string &path = AdmPaths::current().pendingUndoFile;
    std::string contents;
    if (path.empty() || !FileHelpers::readSmallFile(path, 4096, &contents)) {
        return {};
    }
    std::vector<Entry> entries;
    std::istringstream lines(contents);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream words(line);
        std::string what;
        std::string restore;
        std::string deadline;
        std::string status;
        std::string extra;
        words >> what >> restore >> deadline >> status;
        Entry entry;
        const std::optional<Switch> kind = switchFromWord(what);
        const bool wellFormed = kind && !(words >> extra) && isRestoreWord(*kind, restore) && parseDeadline(deadline, &entry.deadline)
            && (status == "pending" || status == "undone") && !find(entries, *kind);
        if (!wellFormed) {
            throw std::runtime_error(path + ": line " + std::to_string(number) + " is not a switch waiting for its confirmation");
        }
        entry.what = *kind;
        entry.restore = restore;
        entry.undone = status == "undone";
        entries.push_back(entry);
    }
    if (!contents.empty() && contents.back() != '\n') {
        throw std::runtime_error(path + ": the last line is cut short");
    }
    return entries;
}

void PendingUndo::write(const std::vector<Entry> &entries)
{
    const std::string &path = AdmPaths::current().pendingUndoFile;
    if (entries.empty()) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            throw std::runtime_error("cannot remove " + path + ": " + std::strerror(errno));
        }
        return;
    }
    std::string text;
    for (const Entry &entry : entries) {
        text += std::string(word(entry.what)) + ' ' + entry.restore + ' ' + std::to_string(entry.deadline) + (entry.undone ? " undone\n" : " pending\n");
    }
    FileHelpers::replaceFile(path, text, 0644);
}

std::optional<PendingUndo::Entry> PendingUndo::find(const std::vector<Entry> &entries, Switch what)
{
    const auto it = std::find_if(entries.begin(), entries.end(), [what](const Entry &entry) { return entry.what == what; });
    return it == entries.end() ? std::nullopt : std::optional<Entry>(*it);
}

void PendingUndo::put(std::vector<Entry> *entries, const Entry &entry)
{
    remove(entries, entry.what);
    entries->push_back(entry);
}

void PendingUndo::remove(std::vector<Entry> *entries, Switch what)
{
    entries->erase(std::remove_if(entries->begin(), entries->end(), [what](const Entry &entry) { return entry.what == what; }), entries->end());
}

std::int64_t PendingUndo::now()
{
    const auto &clock = Internal::pendingUndoClock().get();
    return clock ? clock() : std::int64_t(std::time(nullptr));
}

} // namespace VexaAdm
