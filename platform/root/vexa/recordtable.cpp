// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "recordtable.h"
#include "recordtable_p.h"

namespace VEXA {
namespace Internal {

TestHook<bool> &recordTableFullReading()
{
    static TestHook<bool> hook;
    return hook;
}

bool wholeDocumentsOnly()
{
    return recordTableFullReading().get();
}

} // namespace Internal
} // namespace VEXA
