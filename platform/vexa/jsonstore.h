// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace VEXA {
namespace Internal {

using Json = nlohmann::ordered_json;

// One database file: a JSON document {"format": <name>, "version": 1, "records": [...]} in
// the database directory, with a lock file beside it that only writers take.
class JsonStore
{
public:
    static constexpr int Version = 1;

    JsonStore(const char *fileName, const char *formatName);

    std::string path() const;

    // The records array of the stored document; an empty array when the file does not exist.
    // Throws Error naming the file (and the byte position of a parse error) for anything else
    // that is not a well-formed document of this store's format.
    Json readRecords() const;

    // The write path: under the exclusive lock, re-reads the records, lets change() edit them
    // and replaces the file atomically. If reading or change() throws, the file is untouched.
    void modify(const std::function<void(Json &records)> &change) const;

    // Parses a whole document held in memory, as readRecords() does with the file's bytes.
    Json parseRecords(const std::string &bytes, const std::string &path) const;

private:
    void writeAtomically(const std::string &directory, const std::string &path, const std::string &bytes) const;

    const char *m_fileName;
    const char *m_formatName;
};

} // namespace Internal
} // namespace VEXA
