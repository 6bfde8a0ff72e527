// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "abstracttask.h"
#include "devicetask.h"
#include "ruletask.h"
#include "taskresult.h"

#include <QVariantMap>

// The task for the first task key present in args, in TaskId order; nullptr when
// there is none. The argument check has run when it returns. The caller owns the task.
AbstractTask *createTask(const QVariantMap &args);
