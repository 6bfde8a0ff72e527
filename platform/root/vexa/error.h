// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <filehelpers/filehelpers.h>

namespace VEXA {

// Every failure of the database; what() names the file and, where there is one, the record.
// The library layer has one error: a failure of the file helpers underneath is a VEXA::Error
// as it stands, with nothing to re-wrap.
using Error = FileHelpers::Error;

// A change the database refuses, as opposed to one it could not carry out: the record
// fails a check, or the name it needs is taken or missing. Nothing was written.
class Refusal : public Error
{
public:
    using Error::Error;
};

} // namespace VEXA
