// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "utils.h"

#include <QPair>
#include <QString>
#include <QVariant>

#include <optional>

// What the module asks of an editor page to build a request. Pages are deleted as widgets,
// never through this interface, so it has no virtual destructor.
class ITaskSettings
{
public:
    using Argument = QPair<QString, QVariant>;

    // Nothing when the page has no value for this parameter; a null value when a required
    // one is missing (the module then refuses to send).
    virtual std::optional<Argument> argumentByParamId(Utils::ParameterId id) const = 0;
    virtual Utils::TaskId taskId() const = 0;
    // Puts every element back to the stored values and emits modify(false).
    virtual void reset() = 0;

protected:
    ~ITaskSettings() = default;
};

#define ITaskSettings_iid "org.devicerules.kcm.ITaskSettings"
Q_DECLARE_INTERFACE(ITaskSettings, ITaskSettings_iid)
