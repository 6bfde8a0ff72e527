// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "pendingundo_testing.h"
#include "pendingundo_p.h"

namespace VexaAdm {

void PendingUndoTesting::setClock(const std::function<std::int64_t()> &clock)
{
    Internal::pendingUndoClock().set(clock);
}

void PendingUndoTesting::setWatcherStarter(const std::function<bool()> &starter)
{
    Internal::undoWatcherStarter().set(starter);
}

void PendingUndoTesting::reset()
{
    Internal::pendingUndoClock().set({});
    Internal::undoWatcherStarter().set({});
}

} // namespace VexaAdm
