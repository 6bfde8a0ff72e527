// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "modelparamdescription.h"

#include "device.h"

#include <QVariant>

#include <vector>

// Columns of the device list: name, owner, group, permission text, allowed.
class DevicesAdapter
{
public:
    static int id();
    static std::vector<ModelParamDescription> paramDescr;

    static QVariant paramValueToView(const Device &record, const QString &param);
    static void setValueFromView(Device &record, const QString &param, const QVariant &value);

    DevicesAdapter() = delete;
};
