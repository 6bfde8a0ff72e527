// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "error.h"
#include "jsonevents.h"
#include "recordcodec.h"
#include "recordfields.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace VEXA {
namespace Internal {

// Reads a database document {"format": <name>, "version": 1, "records": [...]} straight into
// records, without building a JSON tree first, through JsonEvents where it can. Refuses exactly what a whole-document parse
// followed by the checks would, in the same order: a syntax error anywhere first (with its
// byte position), then the document's own fields, then the first bad record. As there, a
// key given twice counts with its last value.
template<typename R>
class RecordReader
{
public:
    using Records = std::map<std::string, std::unique_ptr<R>>;
    static constexpr int Version = 1;

    // kind names the records in messages ("device"); path is the file the bytes came from.
    static Records read(const std::string &bytes, const std::string &path, const char *formatName, const char *kind)
    {
        RecordReader fast(path, kind);
        if (JsonEvents::parse(bytes, fast)) {
            fast.checkDocument(formatName);
            return std::move(fast.m_records);
        }
        // Anything the fast reader leaves (above all every syntax error) is read anew.
        RecordReader reader(path, kind);
        try {
            nlohmann::json::sax_parse(bytes, &reader);
        } catch (const nlohmann::json::parse_error &error) {
            // nlohmann's text already names line and column; the byte offset is kept for tools.
            throw Error(path + ": not a valid database file (byte " + std::to_string(error.byte) + "): " + detail(error));
        } catch (const nlohmann::json::exception &error) {
            // A number beyond the range of a double ("1e400").
            throw Error(path + ": not a valid database file: " + detail(error));
        }
        reader.checkDocument(formatName);
        return std::move(reader.m_records);
    }

    // Reads the bytes as read() does, but hands each record to visit as soon as it is read and
    // keeps none, so that a reader that needs each record once holds one at a time. That is
    // for the common file: one "records" array, names in strictly ascending order (the order
    // of read()'s map, in which the writer stores them), a document the fast reader takes.
    // For any other it returns false, and what was visited is to be thrown away: the caller
    // reads the file with read(), which accepts or refuses it as before. Throws what read()
    // throws for the file, after the records before the first bad one were visited.
    static bool visit(const std::string &bytes, const std::string &path, const char *formatName, const char *kind, const std::function<void(const R &)> &visit)
    {
        RecordReader reader(path, kind);
        reader.m_visit = &visit;
        if (!JsonEvents::parse(bytes, reader)) {
            return false;
        }
        reader.checkDocument(formatName);
        return true;
    }

    // The SAX interface nlohmann's parser calls.
    bool null()
    {
        return other();
    }
    bool boolean(bool value)
    {
        if (top() == InRecord && m_field != RecordFields::Count) {
            RecordFields::Value &field = fresh();
            field.kind = RecordFields::Flag;
            field.flag = value;
            return true;
        }
        return other();
    }
    bool number_integer(long long value)
    {
        if (top() == InRecord && m_field != RecordFields::Count) {
            RecordFields::Value &field = fresh();
            field.kind = RecordFields::Negative;
            field.negative = value;
            return true;
        }
        if (top() == InDocument && m_key == Key::Version) {
            m_version = Number;
            m_versionText = std::to_string(value);
            return true;
        }
        return other();
    }
    bool number_unsigned(unsigned long long value)
    {
        if (top() == InRecord && m_field != RecordFields::Count) {
            RecordFields::Value &field = fresh();
            field.kind = RecordFields::Unsigned;
            field.number = value;
            return true;
        }
        if (top() == InDocument && m_key == Key::Version) {
            m_version = value == static_cast<unsigned long long>(Version) ? Supported : Number;
            m_versionText = std::to_string(value);
            return true;
        }
        return other();
    }
    bool number_float(double, const std::string &)
    {
        // The parser has refused numbers beyond a double already.
        return other();
    }
    bool string(std::string &value)
    {
        switch (top()) {
        case InRecord:
            if (m_field != RecordFields::Count) {
                RecordFields::Value &field = fresh();
                field.kind = RecordFields::Text;
                field.text = std::move(value);
                return true;
            }
            return true;
        case InTexts:
            if (m_fields.values[m_field].kind == RecordFields::Texts) {
                m_fields.values[m_field].texts.push_back(std::move(value));
            }
            return true;
        case InDocument:
            if (m_key == Key::Format) {
                m_formatIsText = true;
                m_format = std::move(value);
                return true;
            }
            return other();
        default:
            return other();
        }
    }
    bool binary(nlohmann::json::binary_t &)
    {
        return other();
    }
    bool start_object(std::size_t)
    {
        switch (top()) {
        case Outside:
            m_isObject = true;
            m_stack.push_back(InDocument);
            return true;
        case InRecords:
            m_fields = RecordFields();
            m_field = RecordFields::Count;
            m_stack.push_back(InRecord);
            return true;
        default:
            other();
            m_stack.push_back(Skipped);
            return true;
        }
    }
    bool end_object()
    {
        const State state = top();
        m_stack.pop_back();
        if (state == InRecord) {
            finishRecord();
        }
        // A visit ends at the first record out of order.
        return !m_unordered;
    }
    bool start_array(std::size_t)
    {
        if (top() == InDocument && m_key == Key::Records) {
            if (m_visit && m_recordsSeen) {
                // Its records would replace those visited already.
                return false;
            }
            m_recordsSeen = true;
            // A later "records" replaces an earlier one.
            m_recordsIsArray = true;
            m_records.clear();
            m_recordError.clear();
            m_index = 0;
            m_stack.push_back(InRecords);
            return true;
        }
        if (top() == InRecord && (m_field == RecordFields::Expressions || m_field == RecordFields::Rules)) {
            fresh().kind = RecordFields::Texts;
            m_stack.push_back(InTexts);
            return true;
        }
        other();
        m_stack.push_back(Skipped);
        return true;
    }
    bool end_array()
    {
        m_stack.pop_back();
        return true;
    }
    bool key(std::string &name)
    {
        if (top() == InRecord) {
            m_field = RecordFields::fieldOf(name);
        } else if (top() == InDocument) {
            m_key = name == "format" ? Key::Format : name == "version" ? Key::Version : name == "records" ? Key::Records : Key::Other;
        }
        return true;
    }
    template<typename Exception>
    bool parse_error(std::size_t, const std::string &, const Exception &error)
    {
        throw error;
    }

private:
    enum State { Outside, InDocument, InRecords, InRecord, InTexts, Skipped };
    enum class Key { Other, Format, Version, Records };
    enum VersionKind { Absent, NotANumber, Number, Supported };

    RecordReader(const std::string &path, const char *kind)
        : m_path(path)
        , m_kind(kind)
    {
    }

    static const char *detail(const nlohmann::json::exception &error)
    {
        const char *text = std::strstr(error.what(), "] ");
        return text ? text + 2 : error.what();
    }

    State top() const
    {
        return m_stack.empty() ? Outside : m_stack.back();
    }

    // The value of the current record field, emptied of what an earlier key of the same name left.
    RecordFields::Value &fresh()
    {
        RecordFields::Value &field = m_fields.values[m_field];
        field = RecordFields::Value();
        return field;
    }

    // A value that is none of what its place wants, or an element of a list of strings that
    // is not one. Only its kind is kept.
    bool other()
    {
        switch (top()) {
        case InRecord:
            if (m_field != RecordFields::Count) {
                fresh().kind = RecordFields::Other;
            }
            break;
        case InTexts:
            m_fields.values[m_field].kind = RecordFields::Other;
            m_fields.values[m_field].texts.clear();
            break;
        case InRecords:
            refuseRecord(recordContext(nullptr) + ": the record is not a JSON object");
            ++m_index;
            break;
        case InDocument:
            if (m_key == Key::Format) {
                m_formatIsText = false;
            } else if (m_key == Key::Version) {
                m_version = NotANumber;
            } else if (m_key == Key::Records) {
                m_recordsIsArray = false;
                m_records.clear();
                if (m_visit && m_recordsSeen) {
                    // The records visited are no longer the file's.
                    return false;
                }
            }
            break;
        case Outside:
            // A document that is a bare value.
            m_isObject = false;
            break;
        default:
            break;
        }
        return true;
    }

    // name is the record's name when it has one as a text, for the message.
    std::string recordContext(const std::string *name) const
    {
        std::string context = m_path + ": record " + std::to_string(m_index);
        if (name) {
            context += " (" + std::string(m_kind) + " " + RecordCodec::quoted(*name) + ")";
        }
        return context;
    }

    // Only the first bad record counts, as for a decoder that stops there.
    void refuseRecord(const std::string &message)
    {
        if (m_recordError.empty()) {
            m_recordError = message;
        }
    }

    void finishRecord()
    {
        if (m_recordError.empty()) {
            decodeRecord();
        }
        ++m_index;
    }

    // The context of a message is built only when there is one to give: the decoder's
    // messages start with the context it is given, here empty, and the name a text kept.
    void decodeRecord()
    {
        const bool named = m_fields.values[RecordFields::Name].kind == RecordFields::Text;
        auto record = std::make_unique<R>();
        try {
            RecordCodec::decode(m_fields, *record, std::string());
        } catch (const Error &error) {
            // A name that was a text is the record's by now.
            m_recordError = recordContext(named ? &record->name() : nullptr) + error.what();
            return;
        }
        const std::string problem = RecordCodec::problem(*record);
        if (!problem.empty()) {
            m_recordError = recordContext(&record->name()) + ": " + problem;
            return;
        }
        if (m_visit) {
            visitRecord(*record);
            return;
        }
        std::string name = record->name();
        auto placed = m_records.emplace(std::move(name), std::move(record));
        if (!placed.second) {
            m_recordError = recordContext(&placed.first->first) + ": a second record with the same name";
        }
    }

    // A name not above the last one (also a second record of the same name) ends the
    // visit: read() then orders the records, or names the second one.
    void visitRecord(const R &record)
    {
        if (m_visited && !(m_lastName < record.name())) {
            m_unordered = true;
            return;
        }
        m_visited = true;
        m_lastName = record.name();
        (*m_visit)(record);
    }

    void checkDocument(const char *formatName) const
    {
        const std::string notOurs = m_path + ": not a valid database file: ";
        if (!m_isObject) {
            throw Error(notOurs + "the document is not a JSON object");
        }
        if (!m_formatIsText || m_format != formatName) {
            throw Error(notOurs + "\"format\" is not \"" + formatName + "\"");
        }
        if (m_version == Absent || m_version == NotANumber) {
            throw Error(notOurs + "\"version\" is missing or not an integer");
        }
        if (m_version != Supported) {
            throw Error(notOurs + "version " + m_versionText + " is not supported (this library reads version " + std::to_string(Version) + ")");
        }
        if (!m_recordsIsArray) {
            throw Error(notOurs + "\"records\" is missing or not an array");
        }
        if (!m_recordError.empty()) {
            throw Error(m_recordError);
        }
    }

    const std::string &m_path;
    const char *m_kind;
    std::vector<State> m_stack;
    Key m_key = Key::Other;
    RecordFields::Field m_field = RecordFields::Count;
    RecordFields m_fields;
    bool m_isObject = false;
    bool m_formatIsText = false;
    std::string m_format;
    VersionKind m_version = Absent;
    std::string m_versionText;
    bool m_recordsIsArray = false;
    Records m_records;
    std::string m_recordError;
    size_t m_index = 0;
    // Set for visit(): the records go there instead of into m_records.
    const std::function<void(const R &)> *m_visit = nullptr;
    bool m_recordsSeen = false;
    bool m_visited = false;
    bool m_unordered = false;
    std::string m_lastName;
};

} // namespace Internal
} // namespace VEXA
