// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <optional>
#include <string>
#include <utility>

namespace Tools {

// What a step of a tool gives back: its value, or the message that says why there is none
// (naming what failed and why, ready to follow "<tool>: "). The tools return this instead of
// a bool beside an error string, an empty string for success or a state of its own.
template<typename T = void>
class Result
{
public:
    // Success.
    Result(T value)
        : m_value(std::move(value))
    {
    }
    static Result failure(std::string message)
    {
        Result result;
        result.m_message = std::move(message);
        return result;
    }

    explicit operator bool() const
    {
        return m_value.has_value();
    }
    // Only on success.
    const T &operator*() const
    {
        return *m_value;
    }
    T &operator*()
    {
        return *m_value;
    }
    const T *operator->() const
    {
        return &*m_value;
    }
    // Only on failure.
    const std::string &message() const
    {
        return m_message;
    }

private:
    Result() = default;

    std::optional<T> m_value;
    std::string m_message;
};

// A step that gives back nothing but whether it worked.
template<>
class Result<void>
{
public:
    static Result success();
    static Result failure(std::string message);

    explicit operator bool() const;
    // Only on failure.
    const std::string &message() const;

private:
    Result(bool ok, std::string message);

    bool m_ok;
    std::string m_message;
};

} // namespace Tools
