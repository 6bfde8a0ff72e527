// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "kauthrunner.h"

#include <testhook.h>

#include <functional>

// Internal: the hook through which tests replace the execution of requests. Empty, the
// default, runs the real KAuth job; only kauthrunner_testing.cpp, which the plug-in never
// contains, sets it.
namespace KAuthRunnerPrivate {
using Executor = std::function<KAuthRunner::Result(const KAuth::Action &action)>;

TestHook<Executor> &executor();
} // namespace KAuthRunnerPrivate
