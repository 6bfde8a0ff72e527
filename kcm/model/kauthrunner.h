// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QString>
#include <QVariantMap>

namespace KAuth {
class Action;
}

// Runs a KAuth request to the helper synchronously and hands back what the job reported.
class KAuthRunner
{
public:
    struct Result
    {
        // KJob::error(); 0 is success.
        int errorCode = 0;
        QString errorText;
        QVariantMap data;
    };

    // Waits for the job in its own local event loop.
    static Result execute(KAuth::Action &action);

    KAuthRunner() = delete;
};
