// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "result.h"

namespace Tools {

Result<void> Result<void>::success()
{
    return Result(true, std::string());
}

Result<void> Result<void>::failure(std::string message)
{
    return Result(false, std::move(message));
}

Result<void>::operator bool() const
{
    return m_ok;
}

const std::string &Result<void>::message() const
{
    return m_message;
}

Result<void>::Result(bool ok, std::string message)
    : m_ok(ok)
    , m_message(std::move(message))
{
}

} // namespace Tools
