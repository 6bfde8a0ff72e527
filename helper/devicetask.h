// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "abstracttask.h"

#include <vexa/dev.h>

#include <optional>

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

protected:
    std::optional<std::map<std::string, std::string>> uncontrolledNow(bool changed) override;

private:
    void fillDevice();
    void addDevice();
    void updateDevice();
    void removeDevice();
    void keepStoredMacAttributes();
    // The stored record an update replaces, read once; null when there is none. Throws what
    // the library's load() throws.
    const VEXA::Dev *storedRecord();

    VEXA::Dev device;
    std::optional<VEXA::Dev> stored;
    bool storedRead = false;
    // The MAC pair came from the request; false while MAC is off.
    bool macAttributesFilled = false;
};
