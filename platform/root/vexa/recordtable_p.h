// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <testhook.h>

namespace VEXA {
namespace Internal {

// False, the default: a stored document in the form the library writes is read and changed
// where one record stands. True decodes and rewrites every document whole, as any other is;
// only recordtable_testing.cpp, which no installed binary contains, sets it, so that tests
// can hold both ways against each other.
TestHook<bool> &recordTableFullReading();

} // namespace Internal
} // namespace VEXA
