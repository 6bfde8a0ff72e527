// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "recordspans.h"

#include "recordcodec.h"
#include "recordfields.h"
#include "udevsyntax.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <list>
#include <memory>

namespace VEXA {
namespace Internal {

namespace {

// What a field holds in the writer's form, with the range its decoder takes.
enum class Kind { Text, Flag, Texts, Integer, Unsigned };

struct Member
{
    RecordFields::Field field;
    Kind kind;
    unsigned long long maximum;
};

// The fields in the order RecordCodec::write gives them, each of the kind and within the
// range RecordCodec::decode takes.
template<typename R>
struct Layout;

template<>
struct Layout<Rule>
{
    static constexpr Member members[] = {
        {RecordFields::Name, Kind::Text, 0},
        {RecordFields::Enabled, Kind::Flag, 0},
        {RecordFields::Description, Kind::Text, 0},
        {RecordFields::Expressions, Kind::Texts, 0},
    };
};

template<>
struct Layout<Dev>
{
    static constexpr Member members[] = {
        {RecordFields::Name, Kind::Text, 0},
        {RecordFields::Enabled, Kind::Flag, 0},
        {RecordFields::Description, Kind::Text, 0},
        {RecordFields::Expressions, Kind::Texts, 0},
        {RecordFields::User, Kind::Text, 0},
        {RecordFields::Group, Kind::Text, 0},
        {RecordFields::Mode, Kind::Integer, 0},
        {RecordFields::Level, Kind::Unsigned, UCHAR_MAX},
        {RecordFields::Categories, Kind::Unsigned, std::numeric_limits<unsigned long>::max()},
        {RecordFields::SuccessAudit, Kind::Unsigned, UINT_MAX},
        {RecordFields::FailureAudit, Kind::Unsigned, UINT_MAX},
        {RecordFields::Rules, Kind::Texts, 0},
    };
};

// What stands before each field's value: `{"name":` for the first, `,"enabled":` after it.
template<typename R>
const std::vector<std::string> &prefixes()
{
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> result;
        for (const Member &member : Layout<R>::members) {
            result.push_back(std::string(result.empty() ? "{" : ",") + '"' + RecordFields::keyOf(member.field) + "\":");
        }
        return result;
    }();
    return texts;
}

// The bytes that stand for themselves in a string the writer gives: all but the quote, the
// backslash, control characters and the bytes of UTF-8 sequences, which are looked at one by one.
struct PlainBytes
{
    bool plain[256] = {};
    constexpr PlainBytes()
    {
        for (int c = 0x20; c < 0x80; ++c) {
            plain[c] = c != '"' && c != '\\';
        }
    }
};
constexpr PlainBytes plainBytes;

int lowerHexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// A string's text as the writer escapes it (only its own escapes, below), decoded.
std::string unescaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t escape = std::min(text.find('\\', i), text.size());
        out.append(text.data() + i, escape - i);
        i = escape;
        if (i == text.size()) {
            break;
        }
        switch (text[++i]) {
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u':
            // \u0000 to \u001f: the scan took no other.
            out += char((text[i + 3] - '0') * 16 + lowerHexDigit(text[i + 4]));
            i += 4;
            break;
        default:
            // The quote and the backslash.
            out += text[i];
        }
    }
    return out;
}

std::string textOf(std::string_view text, bool escaped)
{
    return escaped ? unescaped(text) : std::string(text);
}

// The decoded value of a field into its record.
void assignText(Item &item, RecordFields::Field field, const std::string &text)
{
    if (field == RecordFields::Name) {
        item.setName(text);
    } else {
        item.setDescription(text);
    }
}

void assignText(Dev &device, RecordFields::Field field, const std::string &text)
{
    if (field == RecordFields::User) {
        device.setUser(text);
    } else if (field == RecordFields::Group) {
        device.setGroup(text);
    } else {
        assignText(static_cast<Item &>(device), field, text);
    }
}

std::list<std::string> *texts(Item &item, RecordFields::Field field)
{
    return field == RecordFields::Expressions ? &item.expressions() : nullptr;
}

std::list<std::string> *texts(Dev &device, RecordFields::Field field)
{
    return field == RecordFields::Rules ? &device.rules() : texts(static_cast<Item &>(device), field);
}

void assignNumber(Item &, RecordFields::Field, unsigned long long, bool)
{
}

// Only what the decoder takes reaches here, so the casts keep every value.
void assignNumber(Dev &device, RecordFields::Field field, unsigned long long magnitude, bool negative)
{
    switch (field) {
    case RecordFields::Mode:
        device.setMode(negative ? static_cast<int>(-static_cast<long long>(magnitude)) : static_cast<int>(magnitude));
        break;
    case RecordFields::Level:
        device.setLev(static_cast<unsigned char>(magnitude));
        break;
    case RecordFields::Categories:
        device.setCat(static_cast<unsigned long>(magnitude));
        break;
    case RecordFields::SuccessAudit:
        device.setSuccAudit(static_cast<unsigned int>(magnitude));
        break;
    case RecordFields::FailureAudit:
        device.setFailAudit(static_cast<unsigned int>(magnitude));
        break;
    default:
        break;
    }
}

class Scanner
{
public:
    Scanner(const std::string &bytes, std::size_t at)
        : m_bytes(bytes)
        , m_p(bytes.data() + at)
        , m_end(bytes.data() + bytes.size())
    {
    }

    std::size_t offset() const
    {
        return std::size_t(m_p - m_bytes.data());
    }

    bool atEnd() const
    {
        return m_p == m_end;
    }

    bool literal(char c)
    {
        if (m_p == m_end || *m_p != c) {
            return false;
        }
        ++m_p;
        return true;
    }

    bool literal(std::string_view text)
    {
        if (std::size_t(m_end - m_p) < text.size() || std::memcmp(m_p, text.data(), text.size()) != 0) {
            return false;
        }
        m_p += text.size();
        return true;
    }

    // A string as RecordCodec::writeString writes one; *escaped when it holds an escape.
    bool string(bool *escaped)
    {
        if (!literal('"')) {
            return false;
        }
        for (;;) {
            while (m_p != m_end && plainBytes.plain[static_cast<unsigned char>(*m_p)]) {
                ++m_p;
            }
            if (m_p == m_end) {
                return false;
            }
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                return true;
            }
            if (c == '\\') {
                if (!escape()) {
                    return false;
                }
                *escaped = true;
            } else if (c >= 0x80) {
                // The library's one UTF-8 decoder, which the JSON readers use too.
                std::size_t next = offset();
                char32_t code;
                if (!UdevSyntax::nextCodePoint(m_bytes, &next, &code)) {
                    return false;
                }
                m_p = m_bytes.data() + next;
            } else {
                // A raw control character, which JSON does not allow.
                return false;
            }
        }
    }

    // The same, its text decoded into out.
    bool string(std::string *out)
    {
        const std::size_t begin = offset() + 1;
        bool escaped = false;
        if (!string(&escaped)) {
            return false;
        }
        *out = textOf(std::string_view(m_bytes).substr(begin, offset() - 1 - begin), escaped);
        return true;
    }

    // An array of strings; out, when given, gets them decoded.
    bool texts(std::list<std::string> *out)
    {
        if (!literal('[')) {
            return false;
        }
        if (literal(']')) {
            return true;
        }
        do {
            bool escaped = false;
            if (out) {
                out->emplace_back();
                if (!string(&out->back())) {
                    return false;
                }
            } else if (!string(&escaped)) {
                return false;
            }
        } while (literal(','));
        return literal(']');
    }

    bool flag(bool *value)
    {
        *value = literal("true");
        return *value || literal("false");
    }

    // An integer as std::to_string gives it: no sign for zero, no leading zero; negative only
    // where the decoder takes one (an int), and within the range it takes.
    bool number(Kind kind, unsigned long long maximum, unsigned long long *magnitude, bool *negativeOut)
    {
        bool negative = false;
        if (kind == Kind::Integer) {
            negative = literal('-');
            maximum = negative ? static_cast<unsigned long long>(INT_MAX) + 1 : INT_MAX;
        }
        if (m_p == m_end || *m_p < '0' || *m_p > '9') {
            return false;
        }
        *negativeOut = negative;
        unsigned long long value = 0;
        *magnitude = 0;
        if (*m_p == '0') {
            ++m_p;
            return !negative;
        }
        while (m_p != m_end && *m_p >= '0' && *m_p <= '9') {
            const auto digit = static_cast<unsigned long long>(*m_p - '0');
            if (value > (maximum - digit) / 10) {
                return false;
            }
            value = value * 10 + digit;
            ++m_p;
        }
        *magnitude = value;
        return true;
    }

private:
    // At a backslash: one of the escapes RecordCodec::writeString gives, which are the short
    // ones and \u00XX in lower case for the other control characters.
    bool escape()
    {
        if (m_end - m_p < 2) {
            return false;
        }
        switch (m_p[1]) {
        case '"':
        case '\\':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            m_p += 2;
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        if (m_end - m_p < 6 || m_p[2] != '0' || m_p[3] != '0' || (m_p[4] != '0' && m_p[4] != '1')) {
            return false;
        }
        const int low = lowerHexDigit(m_p[5]);
        if (low < 0) {
            return false;
        }
        const int code = (m_p[4] - '0') << 4 | low;
        if (code == '\b' || code == '\f' || code == '\n' || code == '\r' || code == '\t') {
            return false;
        }
        m_p += 6;
        return true;
    }

    const std::string &m_bytes;
    const char *m_p;
    const char *const m_end;
};

} // namespace

template<typename R>
std::optional<RecordSpans<R>> RecordSpans<R>::scan(const std::string &bytes, const std::string &header, const std::string &footer, Records *records)
{
    if (bytes.compare(0, header.size(), header) != 0) {
        return std::nullopt;
    }
    RecordSpans spans(bytes);
    spans.m_recordsBegin = header.size();
    Scanner scanner(bytes, header.size());
    const std::vector<std::string> &fieldPrefixes = prefixes<R>();
    // The footer starts with the records' closing bracket, which a record cannot.
    bool more = bytes.compare(header.size(), footer.size(), footer) != 0;
    Records decoded;
    while (more) {
        Span span{scanner.offset(), 0, 0, 0, false};
        std::unique_ptr<R> record = records ? std::make_unique<R>() : nullptr;
        for (std::size_t i = 0; i < fieldPrefixes.size(); ++i) {
            const Member &member = Layout<R>::members[i];
            if (!scanner.literal(fieldPrefixes[i])) {
                return std::nullopt;
            }
            bool escaped = false;
            const std::size_t valueBegin = scanner.offset();
            bool taken = false;
            bool flag = false;
            unsigned long long magnitude = 0;
            switch (member.kind) {
            case Kind::Text:
                taken = scanner.string(&escaped);
                if (taken && record) {
                    assignText(*record, member.field, textOf(std::string_view(bytes).substr(valueBegin + 1, scanner.offset() - valueBegin - 2), escaped));
                }
                break;
            case Kind::Flag:
                taken = scanner.flag(&flag);
                if (record) {
                    record->setEnabled(flag);
                }
                break;
            case Kind::Texts:
                taken = scanner.texts(record ? texts(*record, member.field) : nullptr);
                break;
            case Kind::Integer:
            case Kind::Unsigned:
                taken = scanner.number(member.kind, member.maximum, &magnitude, &flag);
                if (record) {
                    assignNumber(*record, member.field, magnitude, flag);
                }
                break;
            }
            if (!taken) {
                return std::nullopt;
            }
            if (member.field == RecordFields::Name) {
                span.nameBegin = valueBegin + 1;
                span.nameSize = scanner.offset() - valueBegin - 2;
                if (escaped) {
                    span.escaped = true;
                    spans.m_decodedNames.push_back(unescaped(std::string_view(bytes).substr(span.nameBegin, span.nameSize)));
                    span.nameBegin = spans.m_decodedNames.size() - 1;
                }
            }
        }
        if (!scanner.literal('}')) {
            return std::nullopt;
        }
        span.end = scanner.offset();
        // Strictly ascending, so no name twice; and no record without a name.
        const std::string_view name = spans.nameOf(span);
        if (name.empty() || (!spans.m_records.empty() && !(spans.nameOf(spans.m_records.back()) < name))) {
            return std::nullopt;
        }
        spans.m_records.push_back(span);
        if (record) {
            decoded.emplace_hint(decoded.end(), std::string(name), std::move(record));
        }
        more = scanner.literal(',');
    }
    spans.m_footerBegin = scanner.offset();
    if (!scanner.literal(footer) || !scanner.atEnd()) {
        return std::nullopt;
    }
    if (records) {
        *records = std::move(decoded);
    }
    return spans;
}

template<typename R>
std::size_t RecordSpans<R>::lowerBound(std::string_view name) const
{
    const auto found
        = std::lower_bound(m_records.begin(), m_records.end(), name, [this](const Span &span, std::string_view wanted) { return nameOf(span) < wanted; });
    return std::size_t(found - m_records.begin());
}

template<typename R>
std::size_t RecordSpans<R>::find(std::string_view name) const
{
    const std::size_t index = lowerBound(name);
    return index < m_records.size() && nameOf(m_records[index]) == name ? index : None;
}

template<typename R>
std::string RecordSpans<R>::documentOf(std::size_t index) const
{
    const Span &span = m_records[index];
    std::string out;
    out.reserve(m_recordsBegin + (span.end - span.begin) + (m_bytes.size() - m_footerBegin));
    out.append(m_bytes, 0, m_recordsBegin);
    out.append(m_bytes, span.begin, span.end - span.begin);
    out.append(m_bytes, m_footerBegin, std::string::npos);
    return out;
}

template<typename R>
std::string RecordSpans<R>::changed(std::size_t removed, const R *inserted) const
{
    std::string record;
    if (inserted) {
        RecordCodec::write(*inserted, record);
    }
    std::string out;
    out.reserve(m_bytes.size() + record.size() + 1);
    out.append(m_bytes, 0, m_recordsBegin);
    bool first = true;
    std::size_t start = 0;
    // The stored records from start up to before index, as they are.
    const auto keep = [&](std::size_t index) {
        if (start < index) {
            if (!first) {
                out += ',';
            }
            first = false;
            out.append(m_bytes, m_records[start].begin, m_records[index - 1].end - m_records[start].begin);
        }
        start = index;
    };
    const auto insert = [&] {
        keep(lowerBound(inserted->name()));
        if (!first) {
            out += ',';
        }
        first = false;
        out += record;
    };
    const auto remove = [&] {
        keep(removed);
        start = removed + 1;
    };
    // A record of the same name takes the place of the one it replaces.
    if (inserted && removed != None && removed < lowerBound(inserted->name())) {
        remove();
        insert();
    } else {
        if (inserted) {
            insert();
        }
        if (removed != None) {
            remove();
        }
    }
    keep(m_records.size());
    out.append(m_bytes, m_footerBegin, std::string::npos);
    return out;
}

template class RecordSpans<Dev>;
template class RecordSpans<Rule>;

} // namespace Internal
} // namespace VEXA
