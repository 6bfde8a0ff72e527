// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "faketools.h"

#include <vexa/dev.h>
#include <vexa/rule.h>

#include <QString>
#include <QVariantMap>

#include <map>
#include <string>

// A temporary device-access database next to the fake platform tools, for the helper's tasks.
class TaskFixture : public FakeTools
{
public:
    TaskFixture();
    ~TaskFixture();

    QString databaseDirectory() const;

    // Every stored record, read back through the library; throws what the library throws.
    static std::map<std::string, VEXA::Dev> devices();
    static std::map<std::string, VEXA::Rule> rules();

    // Complete requests as the module sends them (the MAC pair included).
    static QVariantMap deviceRequest(const QString &task, const QString &name, const QString &oldName = QString());
    static QVariantMap ruleRequest(const QString &task, const QString &name);
};
