// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "recordtable_testing.h"
#include "recordtable.h"
#include "recordtable_p.h"

void VEXA::RecordTableTesting::storeUnchecked(const Dev &device)
{
    Internal::RecordTable<Dev>().storeUnchecked(device);
}

void VEXA::RecordTableTesting::storeUnchecked(const Rule &rule)
{
    Internal::RecordTable<Rule>().storeUnchecked(rule);
}

void VEXA::RecordTableTesting::setFullReading(bool full)
{
    Internal::recordTableFullReading().set(full);
}
