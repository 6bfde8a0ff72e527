// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

// libFuzzer target for the database loader: every input is stored as devices.json and as
// rules.json and loaded through the public API, as the settings module and the tools do.
// A load may refuse the input with VEXA::Error; anything else (a crash, a sanitizer report,
// another exception, an inconsistent result) is a finding. So is an input that the fast
// JSON reader takes with other events than nlohmann's parser gives, or that nlohmann refuses,
// and an input that the written form's scan takes unless the full reading takes it and writes
// it back byte for byte (or the other way round), or decodes other records than it does,
// and one that a visit of the records reads otherwise than the load: other records, in
// another order, or another refusal.

#include "../jsoneventlog.h"
#include "../recorddump.h"

#include <vexa/databasedirectory_testing.h>
#include <vexa/devicesfile.h>
#include <vexa/error.h>
#include <vexa/jsonevents.h>
#include <vexa/recordspans.h>
#include <vexa/recordtable.h>
#include <vexa/rulesfile.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

std::string &directory()
{
    static std::string path;
    return path;
}

void store(const char *name, const uint8_t *data, size_t size)
{
    const std::string path = directory() + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) || ::close(fd) != 0) {
        std::perror("cannot store the input");
        std::abort();
    }
}

// What a visit gives: the records in the order visited, or the refusal; nothing when it
// leaves the file to load().
template<typename File, typename Record>
std::optional<std::string> visited(File &file)
{
    std::string out;
    try {
        if (!file.visit([&out](const Record &record) { out += dumpRecord(record) + "\n"; })) {
            return std::nullopt;
        }
    } catch (const VEXA::Error &error) {
        return std::string("refused: ") + error.what();
    }
    return out;
}

template<typename Record, typename File>
void loadAndCheck(File &file)
{
    const std::optional<std::string> visit = visited<File, Record>(file);
    const auto sameAsVisit = [&visit](const std::string &loaded) {
        if (visit && *visit != loaded) {
            std::fprintf(stderr, "a visit read otherwise than the load:\n%s\nagainst\n%s\n", visit->c_str(), loaded.c_str());
            std::abort();
        }
    };
    try {
        file.load();
    } catch (const VEXA::Error &error) {
        sameAsVisit(std::string("refused: ") + error.what());
        // A refusal must say which file it refused.
        if (std::strstr(error.what(), directory().c_str()) == nullptr) {
            std::fprintf(stderr, "error without the file name: %s\n", error.what());
            std::abort();
        }
        if (!file.items.empty()) {
            std::fprintf(stderr, "a failed load left records behind\n");
            std::abort();
        }
        return;
    }
    sameAsVisit(dumpItems(file.items));
    for (auto &entry : file.items) {
        if (entry.second == nullptr || entry.first != entry.second->name() || entry.first.empty()) {
            std::fprintf(stderr, "a loaded record is not stored under its name\n");
            std::abort();
        }
        delete entry.second;
    }
    file.items.clear();
}

// A write of one record keeps the other records' bytes only where that gives what the
// rewrite of every record would: the scan must take exactly the documents that are their
// own rewrite.
template<typename R>
void checkWrittenForm(const std::string &bytes)
{
    using Table = VEXA::Internal::RecordTable<R>;
    using File = VEXA::Internal::RecordFile<R>;
    typename Table::Records scannedRecords;
    const bool scanned = bool(VEXA::Internal::RecordSpans<R>::scan(bytes, Table::header(), Table::footer(), &scannedRecords));
    typename Table::Records records;
    bool ownRewrite = false;
    try {
        records = VEXA::Internal::RecordReader<R>::read(bytes, directory(), File::FormatName, File::Kind);
        ownRewrite = Table::document(records) == bytes;
    } catch (const VEXA::Error &) {
    }
    if (scanned && ownRewrite) {
        for (auto scannedRecord = scannedRecords.begin(), record = records.begin(); record != records.end(); ++scannedRecord, ++record) {
            if (scannedRecord == scannedRecords.end() || scannedRecord->first != record->first
                || dumpRecord(*scannedRecord->second) != dumpRecord(*record->second)) {
                std::fprintf(stderr, "the scan of the written form decoded another %s record\n", File::Kind);
                std::abort();
            }
        }
        if (scannedRecords.size() != records.size()) {
            std::fprintf(stderr, "the scan of the written form decoded another number of records\n");
            std::abort();
        }
    }
    if (scanned != ownRewrite) {
        std::fprintf(stderr,
            "the scan of the written form %s a %s document that is %sits own rewrite\n",
            scanned ? "took" : "left",
            File::Kind,
            ownRewrite ? "" : "not ");
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/vexa-fuzz-XXXXXX";
    if (::mkdtemp(&pattern[0]) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    directory() = pattern;
    VEXA::DatabaseDirectoryTesting::setDirectory(pattern);
    std::atexit([] {
        ::unlink((directory() + "/devices.json").c_str());
        ::unlink((directory() + "/rules.json").c_str());
        ::rmdir(directory().c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    JsonEventLog fast;
    if (VEXA::Internal::JsonEvents::parse(bytes, fast)) {
        const std::optional<std::string> expected = nlohmannEvents(bytes);
        if (!expected || *expected != fast.text) {
            std::fprintf(stderr, "the fast reader took what nlohmann %s\n", expected ? "reads otherwise" : "refuses");
            std::abort();
        }
    }
    checkWrittenForm<VEXA::Dev>(bytes);
    checkWrittenForm<VEXA::Rule>(bytes);
    store("devices.json", data, size);
    store("rules.json", data, size);
    loadAndCheck<VEXA::Dev>(VEXA::DevicesFile::instance());
    loadAndCheck<VEXA::Rule>(VEXA::RulesFile::instance());
    return 0;
}
