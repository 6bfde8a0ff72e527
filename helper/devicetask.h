// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "abstracttask.h"

#include <vexa/dev.h>

// Add, update or remove of one device record.
class DeviceTask : public AbstractTask
{
public:
    DeviceTask(const QVariantMap &args, Utils::TaskId id);
    ~DeviceTask() override;

    void execute() override;

    // The request's value for a device parameter; invalid for any other id or an absent key.
    QVariant argument(Utils::ParameterId id) const;

    // The record built from the request.
    const VEXA::Dev &record() const
    {
        return device;
    }

private:
    void fillDevice();
    void addDevice();
    void updateDevice();
    void removeDevice();
    void keepStoredMacAttributes(const std::string &name);

    VEXA::Dev device;
    // The MAC pair came from the request; false while MAC is off.
    bool macAttributesFilled = false;
};
