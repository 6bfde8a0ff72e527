// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "error.h"
#include "jsonstore.h"
#include "recordcheck.h"
#include "recordcodec.h"
#include "recordreader.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace VEXA {
namespace Internal {

// Where the records of type R live and what they are called in messages.
template<typename R>
struct RecordFile;

template<>
struct RecordFile<Dev>
{
    static constexpr const char FileName[] = "devices.json";
    static constexpr const char FormatName[] = "vexa-devices";
    static constexpr const char Kind[] = "device";
};

template<>
struct RecordFile<Rule>
{
    static constexpr const char FileName[] = "rules.json";
    static constexpr const char FormatName[] = "vexa-rules";
    static constexpr const char Kind[] = "rule";
};

// The operations both databases share, for one record type R (Dev or Rule).
template<typename R>
class RecordTable
{
public:
    using Records = std::map<std::string, std::unique_ptr<R>>;

    RecordTable()
        : m_store(RecordFile<R>::FileName)
        , m_kind(RecordFile<R>::Kind)
    {
    }

    // Replaces the contents of items; on failure items is left empty, never half filled.
    void load(std::map<std::string, R *> &items) const
    {
        clear(items);
        std::string bytes;
        if (!m_store.read(bytes)) {
            return;
        }
        Records records = decode(bytes, m_store.path());
        for (auto &entry : records) {
            items.emplace(entry.first, entry.second.release());
        }
    }

    // Each stored record to visit, in name order, holding one at a time; false when the file
    // is not one that can be read so (RecordReader::visit), and then load() is for it. No
    // file holds no record, as for load().
    bool visit(const std::function<void(const R &)> &visit) const
    {
        std::string bytes;
        if (!m_store.read(bytes)) {
            return true;
        }
        return RecordReader<R>::visit(bytes, m_store.path(), RecordFile<R>::FormatName, m_kind, visit);
    }

    void add(const Item &item) const
    {
        const R &record = checked(item);
        modify([&](Records &records, const std::string &path) {
            if (records.count(record.name())) {
                throw Refusal(path + ": " + m_kind + " " + RecordCodec::quoted(record.name()) + ": a record with this name already exists");
            }
            records.emplace(record.name(), std::make_unique<R>(record));
        });
    }

    void update(const std::string &name, const Item &item) const
    {
        const R &record = checked(item);
        modify([&](Records &records, const std::string &path) {
            auto old = records.find(name);
            if (old == records.end()) {
                throw Refusal(path + ": " + m_kind + " " + RecordCodec::quoted(name) + ": there is no record with this name");
            }
            if (record.name() != name && records.count(record.name())) {
                throw Refusal(path + ": " + m_kind + " " + RecordCodec::quoted(name) + ": cannot be renamed to " + RecordCodec::quoted(record.name())
                    + ", another record has that name");
            }
            records.erase(old);
            records.emplace(record.name(), std::make_unique<R>(record));
        });
    }

    void remove(const std::string &name) const
    {
        modify([&](Records &records, const std::string &path) {
            if (records.erase(name) == 0) {
                throw Refusal(path + ": " + m_kind + " " + RecordCodec::quoted(name) + ": there is no record with this name");
            }
        });
    }

    // Stores the record with only the file's own checks (a name, UTF-8 text); for tests.
    void storeUnchecked(const R &record) const
    {
        const std::string problem = RecordCodec::problem(record);
        if (!problem.empty()) {
            throw Error(problem);
        }
        modify([&](Records &records, const std::string &path) {
            if (!records.emplace(record.name(), std::make_unique<R>(record)).second) {
                throw Error(path + ": a second record with the same name");
            }
        });
    }

    // The parts of a write of many records at once (DatabaseTransaction), each as modify()
    // does it: the lock, the stored records under it, and the file for records checked as
    // add() checks each of them, unique by name.
    std::unique_ptr<JsonStore::Lock> lock() const
    {
        return m_store.lock();
    }

    Records stored() const
    {
        std::string bytes;
        return m_store.read(bytes) ? decode(bytes, m_store.path()) : Records();
    }

    std::string checkedDocument(const std::vector<R> &records) const
    {
        Records checkedRecords;
        for (const R &record : records) {
            if (!checkedRecords.emplace(record.name(), std::make_unique<R>(checked(record))).second) {
                throw Refusal(m_store.path() + ": " + m_kind + " " + RecordCodec::quoted(record.name()) + ": a record with this name already exists");
            }
        }
        return document(checkedRecords);
    }

    void write(const std::string &bytes) const
    {
        m_store.write(bytes);
    }

    // Compact: whitespace only costs time when the helper rewrites the file at every change.
    static std::string document(const Records &records)
    {
        std::string out = "{\"format\":";
        RecordCodec::writeString(RecordFile<R>::FormatName, out);
        out += ",\"version\":" + std::to_string(RecordReader<R>::Version) + ",\"records\":[";
        bool first = true;
        for (const auto &entry : records) {
            if (!first) {
                out += ',';
            }
            first = false;
            RecordCodec::write(*entry.second, out);
        }
        out += "]}\n";
        return out;
    }

    static void clear(std::map<std::string, R *> &items)
    {
        for (auto &entry : items) {
            delete entry.second;
        }
        items.clear();
    }

private:
    const R &checked(const Item &item) const
    {
        const R *record = dynamic_cast<const R *>(&item);
        if (!record) {
            throw Refusal(m_store.path() + ": " + m_kind + " " + RecordCodec::quoted(item.name()) + ": the record is not a " + m_kind + " record");
        }
        // Only written records are checked against what udev can take: reading a database
        // stored before a check was added must not fail (the commit names what it skips).
        const std::string unwritable = RecordCheck::problem(*record);
        if (!unwritable.empty()) {
            throw Refusal(m_store.path() + ": " + unwritable);
        }
        const std::string problem = RecordCodec::problem(*record);
        if (!problem.empty()) {
            throw Refusal(m_store.path() + ": " + m_kind + " " + RecordCodec::quoted(item.name()) + ": " + problem);
        }
        return *record;
    }

    // Every record is read before any change is applied, so a write never passes a damaged
    // record on to the new file.
    Records decode(const std::string &bytes, const std::string &path) const
    {
        return RecordReader<R>::read(bytes, path, RecordFile<R>::FormatName, m_kind);
    }

    // Under the lock: the stored records, change() applied, written back in name order.
    template<typename Change>
    void modify(const Change &change) const
    {
        m_store.modify([&](const std::string *stored) {
            const std::string path = m_store.path();
            Records records = stored ? decode(*stored, path) : Records();
            change(records, path);
            return document(records);
        });
    }

    JsonStore m_store;
    const char *m_kind;
};

} // namespace Internal
} // namespace VEXA
