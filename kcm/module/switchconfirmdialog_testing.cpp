// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "switchconfirmdialog_testing.h"
#include "switchconfirmdialog_p.h"

void SwitchConfirmDialogTesting::setSecondMs(int milliseconds)
{
    SwitchConfirmDialogInternal::secondMs().set(milliseconds);
}

void SwitchConfirmDialogTesting::reset()
{
    SwitchConfirmDialogInternal::secondMs().set(0);
}
