// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "dev.h"
#include "rule.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VEXA {
namespace Internal {

// Where each record lies in a stored database document that is byte for byte what
// RecordTable writes for the records it holds: compact, the writer's header and footer, the
// records in strictly ascending name order, each one as RecordCodec::write gives it (its
// fields in the writer's order, the writer's escapes, nothing else). Such a document is
// checked in one pass without decoding a record: a write of one record keeps the bytes of
// all the others, a lookup decodes only the one it finds, and a load decodes each record in
// that same pass, without the generic JSON reading.
//
// scan() takes nothing but that form, and within it only what the full reading takes: every
// value of the kind and range its decoder wants, names not empty. A document it does not
// take (another layout, a damaged record, a syntax error) is for the full reading, which
// accepts or refuses it as before and says why.
template<typename R>
class RecordSpans
{
public:
    using Records = std::map<std::string, std::unique_ptr<R>>;
    static constexpr std::size_t None = static_cast<std::size_t>(-1);

    // header is the writer's text up to the records' opening bracket, footer the rest
    // after their closing one. Empty when the bytes are not in the writer's form; else
    // records, when given, gets every record decoded, as the full reading would give them.
    static std::optional<RecordSpans> scan(const std::string &bytes, const std::string &header, const std::string &footer, Records *records = nullptr);

    std::size_t size() const
    {
        return m_records.size();
    }

    // The index of the record of that name; None when there is none.
    std::size_t find(std::string_view name) const;

    // A document of the record at index alone, with the header and footer of this one.
    std::string documentOf(std::size_t index) const;

    // The document with the record at index removed taken out (None: none) and inserted
    // (null: none) put in at the place of its name: what the writer gives for the records
    // after that change, without encoding any but inserted. Its name must not be another
    // record's than removed's.
    std::string changed(std::size_t removed, const R *inserted) const;

private:
    struct Span
    {
        std::size_t begin;
        std::size_t end;
        // The name's bytes between its quotes, or (escaped) its index in m_decodedNames.
        std::size_t nameBegin;
        std::size_t nameSize;
        bool escaped;
    };

    explicit RecordSpans(const std::string &bytes)
        : m_bytes(bytes)
    {
    }

    std::string_view nameOf(const Span &span) const
    {
        return span.escaped ? std::string_view(m_decodedNames[span.nameBegin]) : std::string_view(m_bytes).substr(span.nameBegin, span.nameSize);
    }

    // The index of the first record whose name is not below name.
    std::size_t lowerBound(std::string_view name) const;

    const std::string &m_bytes;
    std::size_t m_recordsBegin = 0;
    std::size_t m_footerBegin = 0;
    std::vector<Span> m_records;
    // The names that hold an escape, decoded.
    std::vector<std::string> m_decodedNames;
};

extern template class RecordSpans<Dev>;
extern template class RecordSpans<Rule>;

} // namespace Internal
} // namespace VEXA
