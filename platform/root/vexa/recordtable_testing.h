// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "dev.h"
#include "rule.h"

// Test seam: only tests include this header and link devicerules_vexa_testing, which defines it.
namespace VEXA {
namespace RecordTableTesting {

// Appends a record as a database written before add() and update() checked what udev can
// take would hold it; only the file's own rules (a name, UTF-8 text) still apply. For tests
// of what reading and committing do with such records.
void storeUnchecked(const Dev &device);
void storeUnchecked(const Rule &rule);

// Whether every read and write decodes the whole stored document and writes every record
// anew (true), or, the default (false), reads and changes a document in the form the library
// writes where one record stands.
void setFullReading(bool full);

} // namespace RecordTableTesting
} // namespace VEXA
