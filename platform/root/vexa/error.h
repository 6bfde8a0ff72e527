// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <stdexcept>
#include <string>

namespace VEXA {

// Every failure of the database; what() names the file and, where there is one, the record.
class Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A change the database refuses, as opposed to one it could not carry out: the record
// fails a check, or the name it needs is taken or missing. Nothing was written.
class Refusal : public Error
{
public:
    using Error::Error;
};

} // namespace VEXA
