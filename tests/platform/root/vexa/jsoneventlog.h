// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Every event a SAX reader hands out, one line each, to compare two readers of the same bytes.
struct JsonEventLog
{
    std::string text;

    bool null()
    {
        return add("null");
    }
    bool boolean(bool value)
    {
        return add(value ? "true" : "false");
    }
    bool number_integer(std::int64_t value)
    {
        return add("integer " + std::to_string(value));
    }
    bool number_unsigned(std::uint64_t value)
    {
        return add("unsigned " + std::to_string(value));
    }
    bool number_float(double, const std::string &token)
    {
        return add("float " + token);
    }
    bool string(std::string &value)
    {
        return add("string " + std::to_string(value.size()) + " " + value);
    }
    bool binary(nlohmann::json::binary_t &)
    {
        return add("binary");
    }
    bool start_object(std::size_t size)
    {
        return add("object " + std::to_string(size));
    }
    bool end_object()
    {
        return add("end object");
    }
    bool start_array(std::size_t size)
    {
        return add("array " + std::to_string(size));
    }
    bool end_array()
    {
        return add("end array");
    }
    bool key(std::string &name)
    {
        return add("key " + std::to_string(name.size()) + " " + name);
    }
    template<typename Exception>
    bool parse_error(std::size_t, const std::string &, const Exception &)
    {
        return false;
    }

private:
    bool add(const std::string &line)
    {
        text += line;
        text += '\n';
        return true;
    }
};

// nlohmann's events for the bytes; nothing when it refuses them.
inline std::optional<std::string> nlohmannEvents(const std::string &bytes)
{
    JsonEventLog log;
    if (!nlohmann::json::sax_parse(bytes, &log)) {
        return std::nullopt;
    }
    return log.text;
}
