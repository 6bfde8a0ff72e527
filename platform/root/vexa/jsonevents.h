// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "udevsyntax.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VEXA {
namespace Internal {

// A JSON reader for the common case, a well-formed document: it hands a SAX handler the
// events nlohmann's sax_parse would, in the same order and with the same values, in a
// fraction of the time, as it keeps no copy of each token's text and scans a string's plain
// bytes at once. It gives up (false) on anything it does not take on: any syntax error, a
// number with a fraction or an exponent or beyond 64 bits, a byte order mark. The caller
// then reads the bytes anew with nlohmann's parser, which says what is wrong and where, so
// a handler that saw events of a document given up must be thrown away.
class JsonEvents
{
public:
    // The handler has nlohmann's SAX methods; one that returns false ends the reading (false).
    template<typename Handler>
    static bool parse(const std::string &bytes, Handler &handler)
    {
        Reader<Handler> reader(bytes, handler);
        return reader.run();
    }

private:
    template<typename Handler>
    class Reader
    {
    public:
        Reader(const std::string &bytes, Handler &handler)
            : m_bytes(bytes)
            , m_p(bytes.data())
            , m_end(bytes.data() + bytes.size())
            , m_handler(handler)
        {
        }

        bool run()
        {
            // true for an object, false for an array.
            std::vector<bool> open;
            for (;;) {
                skipSpace();
                if (m_p == m_end) {
                    return false;
                }
                bool opened = false;
                if (!value(&opened)) {
                    return false;
                }
                if (opened) {
                    const bool object = *(m_p - 1) == '{';
                    skipSpace();
                    if (m_p != m_end && *m_p == (object ? '}' : ']')) {
                        ++m_p;
                        if (!(object ? m_handler.end_object() : m_handler.end_array())) {
                            return false;
                        }
                    } else {
                        open.push_back(object);
                        if (object && !member()) {
                            return false;
                        }
                        continue;
                    }
                }
                // A value is complete: a comma, or the ends of containers.
                for (;;) {
                    skipSpace();
                    if (open.empty()) {
                        return m_p == m_end;
                    }
                    if (m_p == m_end) {
                        return false;
                    }
                    const char c = *m_p++;
                    if (c == ',') {
                        if (open.back() && !member()) {
                            return false;
                        }
                        break;
                    }
                    if (c != (open.back() ? '}' : ']')) {
                        return false;
                    }
                    const bool object = open.back();
                    open.pop_back();
                    if (!(object ? m_handler.end_object() : m_handler.end_array())) {
                        return false;
                    }
                }
            }
        }

    private:
        static constexpr std::size_t UnknownSize = static_cast<std::size_t>(-1);

        void skipSpace()
        {
            while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t')) {
                ++m_p;
            }
        }

        // One value at a non-blank byte; an object or array only opened (*opened).
        bool value(bool *opened)
        {
            switch (*m_p) {
            case '{':
                ++m_p;
                *opened = true;
                return m_handler.start_object(UnknownSize);
            case '[':
                ++m_p;
                *opened = true;
                return m_handler.start_array(UnknownSize);
            case '"': {
                std::string text;
                return string(&text) && m_handler.string(text);
            }
            case 't':
                return literal("true") && m_handler.boolean(true);
            case 'f':
                return literal("false") && m_handler.boolean(false);
            case 'n':
                return literal("null") && m_handler.null();
            default:
                return number();
            }
        }

        // A key with its colon, after an object's opening or a comma in it.
        bool member()
        {
            skipSpace();
            std::string name;
            if (m_p == m_end || *m_p != '"' || !string(&name) || !m_handler.key(name)) {
                return false;
            }
            skipSpace();
            if (m_p == m_end || *m_p != ':') {
                return false;
            }
            ++m_p;
            return true;
        }

        bool literal(const char *word)
        {
            for (; *word; ++word, ++m_p) {
                if (m_p == m_end || *m_p != *word) {
                    return false;
                }
            }
            return true;
        }

        // Only integers; nlohmann gives what does not fit 64 bits as a double.
        bool number()
        {
            const bool negative = *m_p == '-';
            if (negative) {
                ++m_p;
            }
            if (m_p == m_end || *m_p < '0' || *m_p > '9') {
                return false;
            }
            std::uint64_t magnitude = 0;
            if (*m_p == '0') {
                ++m_p;
            } else {
                while (m_p != m_end && *m_p >= '0' && *m_p <= '9') {
                    const auto digit = static_cast<std::uint64_t>(*m_p - '0');
                    if (magnitude > (UINT64_MAX - digit) / 10) {
                        return false;
                    }
                    magnitude = magnitude * 10 + digit;
                    ++m_p;
                }
            }
            if (m_p != m_end && (*m_p == '.' || *m_p == 'e' || *m_p == 'E' || (*m_p >= '0' && *m_p <= '9'))) {
                return false;
            }
            if (!negative) {
                return m_handler.number_unsigned(magnitude);
            }
            constexpr std::uint64_t lowest = std::uint64_t(INT64_MAX) + 1;
            if (magnitude > lowest) {
                return false;
            }
            return m_handler.number_integer(magnitude == lowest ? INT64_MIN : -static_cast<std::int64_t>(magnitude));
        }

        static int hexDigit(char c)
        {
            if (c >= '0' && c <= '9') {
                return c - '0';
            }
            if (c >= 'a' && c <= 'f') {
                return c - 'a' + 10;
            }
            if (c >= 'A' && c <= 'F') {
                return c - 'A' + 10;
            }
            return -1;
        }

        // The four hex digits after "\u".
        bool hex4(unsigned *unit)
        {
            if (m_end - m_p < 4) {
                return false;
            }
            *unit = 0;
            for (int i = 0; i < 4; ++i) {
                const int digit = hexDigit(*m_p++);
                if (digit < 0) {
                    return false;
                }
                *unit = *unit << 4 | unsigned(digit);
            }
            return true;
        }

        static void appendUtf8(unsigned code, std::string *out)
        {
            if (code < 0x80) {
                out->push_back(char(code));
            } else if (code < 0x800) {
                out->push_back(char(0xC0 | code >> 6));
                out->push_back(char(0x80 | (code & 0x3F)));
            } else if (code < 0x10000) {
                out->push_back(char(0xE0 | code >> 12));
                out->push_back(char(0x80 | (code >> 6 & 0x3F)));
                out->push_back(char(0x80 | (code & 0x3F)));
            } else {
                out->push_back(char(0xF0 | code >> 18));
                out->push_back(char(0x80 | (code >> 12 & 0x3F)));
                out->push_back(char(0x80 | (code >> 6 & 0x3F)));
                out->push_back(char(0x80 | (code & 0x3F)));
            }
        }

        bool escape(std::string *out)
        {
            if (m_p == m_end) {
                return false;
            }
            switch (*m_p++) {
            case '"':
                out->push_back('"');
                return true;
            case '\\':
                out->push_back('\\');
                return true;
            case '/':
                out->push_back('/');
                return true;
            case 'b':
                out->push_back('\b');
                return true;
            case 'f':
                out->push_back('\f');
                return true;
            case 'n':
                out->push_back('\n');
                return true;
            case 'r':
                out->push_back('\r');
                return true;
            case 't':
                out->push_back('\t');
                return true;
            case 'u':
                break;
            default:
                return false;
            }
            unsigned code = 0;
            if (!hex4(&code) || (code >= 0xDC00 && code <= 0xDFFF)) {
                return false;
            }
            if (code >= 0xD800 && code <= 0xDBFF) {
                unsigned low = 0;
                if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u') {
                    return false;
                }
                m_p += 2;
                if (!hex4(&low) || low < 0xDC00 || low > 0xDFFF) {
                    return false;
                }
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(code, out);
            return true;
        }

        // One UTF-8 sequence of two to four bytes, by the library's one decoder, which takes
        // what RFC 3629 allows, as nlohmann does.
        bool utf8(std::string *out)
        {
            const std::size_t start = static_cast<std::size_t>(m_p - m_bytes.data());
            std::size_t next = start;
            char32_t c;
            if (!UdevSyntax::nextCodePoint(m_bytes, &next, &c)) {
                return false;
            }
            out->append(m_p, next - start);
            m_p += next - start;
            return true;
        }

        // A string at its opening quote, decoded.
        bool string(std::string *out)
        {
            ++m_p;
            for (;;) {
                const char *plain = m_p;
                while (m_p != m_end) {
                    const auto c = static_cast<unsigned char>(*m_p);
                    if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) {
                        break;
                    }
                    ++m_p;
                }
                out->append(plain, std::size_t(m_p - plain));
                if (m_p == m_end) {
                    return false;
                }
                const auto c = static_cast<unsigned char>(*m_p);
                if (c == '"') {
                    ++m_p;
                    return true;
                }
                if (c < 0x20) {
                    return false;
                }
                if (c == '\\') {
                    ++m_p;
                    if (!escape(out)) {
                        return false;
                    }
                } else if (!utf8(out)) {
                    return false;
                }
            }
        }

        const std::string &m_bytes;
        const char *m_p;
        const char *const m_end;
        Handler &m_handler;
    };
};

} // namespace Internal
} // namespace VEXA
