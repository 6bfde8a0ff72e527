// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "error.h"
#include "jsonstore.h"
#include "recordcheck.h"
#include "recordcodec.h"

#include <map>
#include <memory>
#include <string>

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
        : m_store(RecordFile<R>::FileName, RecordFile<R>::FormatName)
        , m_kind(RecordFile<R>::Kind)
    {
    }

    // Replaces the contents of items; on failure items is left empty, never half filled.
    void load(std::map<std::string, R *> &items) const
    {
        clear(items);
        const std::string path = m_store.path();
        Records records = decode(m_store.readRecords(), path);
        for (auto &entry : records) {
            items.emplace(entry.first, entry.second.release());
        }
    }

    void add(const Item &item) const
    {
        const R &record = checked(item);
        m_store.modify([&](Json &stored) {
            const std::string path = m_store.path();
            Records records = decode(stored, path);
            if (records.count(record.name())) {
                throw Error(path + ": " + m_kind + " " + RecordCodec::quoted(record.name()) + ": a record with this name already exists");
            }
            records.emplace(record.name(), std::make_unique<R>(record));
            stored = encode(records);
        });
    }

    void update(const std::string &name, const Item &item) const
    {
        const R &record = checked(item);
        m_store.modify([&](Json &stored) {
            const std::string path = m_store.path();
            Records records = decode(stored, path);
            auto old = records.find(name);
            if (old == records.end()) {
                throw Error(path + ": " + m_kind + " " + RecordCodec::quoted(name) + ": there is no record with this name");
            }
            if (record.name() != name && records.count(record.name())) {
                throw Error(path + ": " + m_kind + " " + RecordCodec::quoted(name) + ": cannot be renamed to " + RecordCodec::quoted(record.name())
                    + ", another record has that name");
            }
            records.erase(old);
            records.emplace(record.name(), std::make_unique<R>(record));
            stored = encode(records);
        });
    }

    void remove(const std::string &name) const
    {
        m_store.modify([&](Json &stored) {
            const std::string path = m_store.path();
            Records records = decode(stored, path);
            if (records.erase(name) == 0) {
                throw Error(path + ": " + m_kind + " " + RecordCodec::quoted(name) + ": there is no record with this name");
            }
            stored = encode(records);
        });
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
            throw Error(m_store.path() + ": " + m_kind + " " + RecordCodec::quoted(item.name()) + ": the record is not a " + m_kind + " record");
        }
        // Only written records are checked against what udev can take: reading a database
        // stored before a check was added must not fail (the commit names what it skips).
        const std::string unwritable = RecordCheck::problem(*record);
        if (!unwritable.empty()) {
            throw Error(m_store.path() + ": " + unwritable);
        }
        const std::string problem = RecordCodec::problem(*record);
        if (!problem.empty()) {
            throw Error(m_store.path() + ": " + m_kind + " " + RecordCodec::quoted(item.name()) + ": " + problem);
        }
        return *record;
    }

    // Every record is decoded before any change is applied, so a write never passes a
    // damaged record on to the new file.
    Records decode(const Json &stored, const std::string &path) const
    {
        Records records;
        size_t index = 0;
        for (const Json &object : stored) {
            std::string context = path + ": record " + std::to_string(index);
            if (object.is_object()) {
                const auto name = object.find("name");
                if (name != object.end() && name->is_string()) {
                    context += " (" + std::string(m_kind) + " " + RecordCodec::quoted(name->template get<std::string>()) + ")";
                }
            }
            auto record = std::make_unique<R>();
            RecordCodec::decode(object, *record, context);
            const std::string problem = RecordCodec::problem(*record);
            if (!problem.empty()) {
                throw Error(context + ": " + problem);
            }
            if (!records.emplace(record->name(), std::move(record)).second) {
                throw Error(context + ": a second record with the same name");
            }
            ++index;
        }
        return records;
    }

    static Json encode(const Records &records)
    {
        Json stored = Json::array();
        for (const auto &entry : records) {
            stored.push_back(RecordCodec::encode(*entry.second));
        }
        return stored;
    }

    JsonStore m_store;
    const char *m_kind;
};

} // namespace Internal
} // namespace VEXA
