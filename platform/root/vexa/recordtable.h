// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "error.h"
#include "jsonstore.h"
#include "recordcheck.h"
#include "recordcodec.h"
#include "recordreader.h"
#include "recordspans.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace VEXA {
namespace Internal {

// Whether a test has every document decoded and written whole (recordtable_p.h).
bool wholeDocumentsOnly();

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
        Records records;
        if (!writtenForm(bytes, &records)) {
            records = decode(bytes, m_store.path());
        }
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
        change(nullptr, &record, [&](const auto &holds, const std::string &path) {
            if (holds(record.name())) {
                throw Refusal(path + ": " + m_kind + " " + RecordCodec::quoted(record.name()) + ": a record with this name already exists");
            }
        });
    }

    void update(const std::string &name, const Item &item) const
    {
        const R &record = checked(item);
        change(&name, &record, [&](const auto &holds, const std::string &path) {
            if (!holds(name)) {
                throw Refusal(path + ": " + m_kind + " " + RecordCodec::quoted(name) + ": there is no record with this name");
            }
            if (record.name() != name && holds(record.name())) {
                throw Refusal(path + ": " + m_kind + " " + RecordCodec::quoted(name) + ": cannot be renamed to " + RecordCodec::quoted(record.name())
                    + ", another record has that name");
            }
        });
    }

    void remove(const std::string &name) const
    {
        change(&name, nullptr, [&](const auto &holds, const std::string &path) {
            if (!holds(name)) {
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
        change(nullptr, &record, [&](const auto &holds, const std::string &path) {
            if (holds(record.name())) {
                throw Error(path + ": a second record with the same name");
            }
        });
    }

    // The stored record of that name, read with the checks of load(), which it throws as
    // load() does; null when there is none.
    std::unique_ptr<R> find(const std::string &name) const
    {
        std::string bytes;
        if (!m_store.read(bytes)) {
            return nullptr;
        }
        const std::string path = m_store.path();
        Records records;
        if (const std::optional<RecordSpans<R>> written = writtenForm(bytes)) {
            const std::size_t index = written->find(name);
            if (index == RecordSpans<R>::None) {
                return nullptr;
            }
            records = decode(written->documentOf(index), path);
        } else {
            records = decode(bytes, path);
        }
        const auto found = records.find(name);
        return found == records.end() ? nullptr : std::move(found->second);
    }

    // The parts of a write of many records at once (DatabaseTransaction), each as change()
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
        std::string out = header();
        bool first = true;
        for (const auto &entry : records) {
            if (!first) {
                out += ',';
            }
            first = false;
            RecordCodec::write(*entry.second, out);
        }
        out += footer();
        return out;
    }

    // What document() writes before the records and after them.
    static const std::string &header()
    {
        static const std::string text = [] {
            std::string out = "{\"format\":";
            RecordCodec::writeString(RecordFile<R>::FormatName, out);
            out += ",\"version\":" + std::to_string(RecordReader<R>::Version) + ",\"records\":[";
            return out;
        }();
        return text;
    }

    static const std::string &footer()
    {
        static const std::string text = "]}\n";
        return text;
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

    // The stored document's records where it is in the form document() gives, which a write
    // of one record then only changes where that record stands, and a load decodes without
    // the generic reading (into records, when given).
    static std::optional<RecordSpans<R>> writtenForm(const std::string &bytes, Records *records = nullptr)
    {
        if (wholeDocumentsOnly()) {
            return std::nullopt;
        }
        return RecordSpans<R>::scan(bytes, header(), footer(), records);
    }

    // Under the lock: the stored records without the one named removed (when given) and with
    // inserted (when given), written back in name order once check(holds, path) has let the
    // change pass, holds(name) telling whether a record has that name. A document in the
    // form document() gives keeps the bytes of every record but inserted; any other is
    // decoded whole and written anew, as it is the decoding that says what is wrong with it.
    template<typename Check>
    void change(const std::string *removed, const R *inserted, const Check &check) const
    {
        m_store.modify([&](const std::string *stored) {
            const std::string path = m_store.path();
            if (stored) {
                if (const std::optional<RecordSpans<R>> written = writtenForm(*stored)) {
                    check([&](const std::string &name) { return written->find(name) != RecordSpans<R>::None; }, path);
                    return written->changed(removed ? written->find(*removed) : RecordSpans<R>::None, inserted);
                }
            }
            Records records = stored ? decode(*stored, path) : Records();
            check([&](const std::string &name) { return records.count(name) != 0; }, path);
            if (removed) {
                records.erase(*removed);
            }
            if (inserted) {
                records.emplace(inserted->name(), std::make_unique<R>(*inserted));
            }
            return document(records);
        });
    }

    JsonStore m_store;
    const char *m_kind;
};

} // namespace Internal
} // namespace VEXA
