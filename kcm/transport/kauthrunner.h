// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QString>
#include <QVariantMap>

namespace KAuth {
class Action;
}

// Composes and runs the KAuth requests to the helper. Every request of the module starts
// from one of the two actions below, so that each names the helper and waits long enough.
class KAuthRunner
{
public:
    // "%1.change" and "%1.access" for the helper, with its identifier and a timeout above
    // the longest the helper can take (Protocol::RequestTimeoutMs).
    static KAuth::Action changeAction();
    static KAuth::Action accessAction();

    // Adds "languages" and "lcmessages": the helper answers in the module's language.
    static void addLocaleArgs(KAuth::Action &action);

    struct Result
    {
        // KJob::error(); 0 is success.
        int errorCode = 0;
        QString errorText;
        QVariantMap data;
    };

    // Adds a fresh "request_id" and waits in a local event loop for the reply that carries
    // it, at most the action's timeout; the identifier is taken out of the reply data
    // again. A reply meant for another request, or none before the helper left the bus or
    // the time ran out, gives a failure saying the change was not applied.
    static Result execute(KAuth::Action &action);

    // What went wrong, for the details of a message: the reply's own error text, or, where
    // the authorization framework gave none (a refused authorization comes without one),
    // what its error code means.
    static QString failureDetails(const Result &result);

    KAuthRunner() = delete;
};
