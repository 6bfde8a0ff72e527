// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "commitoutput.h"

#include <QString>
#include <QStringList>

// The outcome of one helper task, copied into the change reply.
struct TaskResult
{
    bool success = true;
    // A non-empty text makes the reply a helper error.
    QString errorText;
    // Failed commits; they never turn a success into an error.
    QStringList warnings;
    // What a commit that succeeded still had to say.
    CommitOutput commitOutput;
};
