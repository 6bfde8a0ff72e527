// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "abstracttask.h"

#include <vexa/rule.h>

// Add, update or remove of one rule record. Devices that link a rule are not
// looked at: refusing the removal of a rule in use is the module's job.
class RuleTask : public AbstractTask
{
public:
    RuleTask(const QVariantMap &args, Utils::TaskId id);
    ~RuleTask() override;

    void execute() override;

    // The request's value for a rule parameter; invalid for any other id or an absent key.
    QVariant argument(Utils::ParameterId id) const;

    // The record built from the request.
    const VEXA::Rule &record() const
    {
        return rule;
    }

private:
    void fillRule();
    void addRule();
    void updateRule();
    void removeRule();

    VEXA::Rule rule;
};
