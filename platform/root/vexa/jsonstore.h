// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <filehelpers/filehelpers.h>

#include <functional>
#include <memory>
#include <string>

namespace VEXA {
namespace Internal {

// One database file in the database directory, with a lock file beside it that only
// writers take. What the file holds is the caller's (RecordReader, RecordCodec).
class JsonStore
{
public:
    // The writers' exclusive lock of one file, held until this object is destroyed.
    using Lock = FileHelpers::Lock;

    explicit JsonStore(const char *fileName);

    std::string path() const;

    // The file's bytes; false when the file does not exist. Throws Error naming the file for
    // anything else (not a regular file, a read error).
    bool read(std::string &bytes) const;

    // The write path: under the exclusive lock, re-reads the file (stored is null when it
    // does not exist), lets change() return the new contents and replaces the file
    // atomically. If reading or change() throws, the file is untouched.
    void modify(const std::function<std::string(const std::string *stored)> &change) const;

    // The parts of modify(), for a writer that changes several files as one
    // (DatabaseTransaction): lock() creates the directory and waits for the lock; write()
    // replaces the file atomically and is called only while the lock is held.
    std::unique_ptr<Lock> lock() const;
    void write(const std::string &bytes) const;

private:
    const char *m_fileName;
};

} // namespace Internal
} // namespace VEXA
