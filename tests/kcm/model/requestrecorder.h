// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "kauthrunner_testing.h"
#include "protocol.h"

#include <KAuth/Action>

#include <QString>
#include <QVariantMap>

// Stands in for the helper: records the last request the module composed (action name,
// helper id, timeout, arguments, the request identifier apart) and answers every request
// with the given result, and the request's identifier, while it lives.
class RequestRecorder
{
public:
    explicit RequestRecorder(const KAuthRunner::Result &reply)
    {
        KAuthRunnerTesting::setExecutor([this, reply](const KAuth::Action &action) {
            name = action.name();
            helperId = action.helperId();
            timeout = action.timeout();
            arguments = action.arguments();
            requestId = arguments.take(Protocol::RequestId).toString();
            return KAuthRunnerTesting::answer(action, reply);
        });
    }
    ~RequestRecorder()
    {
        KAuthRunnerTesting::resetExecutor();
    }
    RequestRecorder(const RequestRecorder &) = delete;
    RequestRecorder &operator=(const RequestRecorder &) = delete;

    QString name;
    QString helperId;
    int timeout = 0;
    QVariantMap arguments;
    QString requestId;
};
