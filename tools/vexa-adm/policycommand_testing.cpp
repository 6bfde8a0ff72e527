// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "policycommand_testing.h"

#include "policycommand_p.h"

namespace VexaAdm {
namespace PolicyCommandTesting {

void setAfterReadHook(const std::function<void()> &hook)
{
    Internal::policyApplyAfterReadHook() = hook;
}

} // namespace PolicyCommandTesting
} // namespace VexaAdm
