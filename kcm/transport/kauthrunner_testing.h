// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "kauthrunner_p.h"

// Test seam: only tests include this header and link the test-only library
// devicerules_kcm_transport_testing that defines it. Replaces the execution of KAuth requests,
// so that tests see the composed action and choose the job's outcome.
namespace KAuthRunnerTesting {
using Executor = KAuthRunnerPrivate::Executor;

void setExecutor(const Executor &executor);
void resetExecutor();

// The reply as the helper gives it to this request: result with the request's "request_id"
// added to its data. KAuthRunner takes a reply without it for another request's.
KAuthRunner::Result answer(const KAuth::Action &action, KAuthRunner::Result result);
} // namespace KAuthRunnerTesting
