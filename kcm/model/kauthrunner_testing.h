// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "kauthrunner.h"

#include <functional>

// Test seam: only tests include this header. Replaces the execution of KAuth requests, so
// that tests see the composed action and choose the job's outcome.
namespace KAuthRunnerTesting {
using Executor = std::function<KAuthRunner::Result(const KAuth::Action &action)>;

void setExecutor(const Executor &executor);
void resetExecutor();
} // namespace KAuthRunnerTesting
