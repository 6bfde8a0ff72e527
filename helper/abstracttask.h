// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "taskresult.h"
#include "utils.h"

#include <QVariantMap>

#include <functional>
#include <map>
#include <optional>
#include <string>

// One add, update or remove request of a device or a rule. The constructor of a
// concrete task checks the arguments and fills its record; execute() writes it
// to the database and commits the database to the running system.
class AbstractTask
{
public:
    AbstractTask(const QVariantMap &args, Utils::TaskId id);
    virtual ~AbstractTask();

    virtual void execute() = 0;

    TaskResult result() const;
    Utils::TaskId id() const;

    // Every parameter the task's kind needs is present with a valid value, and "enabled"
    // is a flag; other types are left to the conversions that fill the record.
    bool checkArguments() const;

    // Only a real boolean: QVariant::toBool() would make a flag of "no", 0 or an empty map.
    static bool isBoolean(const QVariant &value);
    // "There are invalid values.", translated: the answer to a request with a missing or
    // unusable parameter.
    static QString invalidValuesText();

    // Whether MAC is on, asked of the MAC status tool once for the whole request: the check
    // of the arguments and the record it fills must agree, and each ask is a tool run.
    bool macEnabled() const;

    // Runs the administration tool's "commit"; empty on success, else the warning text.
    QString commitChanges();

    AbstractTask(const AbstractTask &) = delete;
    AbstractTask &operator=(const AbstractTask &) = delete;

protected:
    // The result of a failed argument check: no database call will be made.
    void setInvalidValues();

    // Every enabled device of the stored database that gets no udev rule line, by name,
    // with the renderer's reason; nullopt when the database cannot be read.
    static std::optional<std::map<std::string, std::string>> uncontrolledDevices();

    // The enabled devices that get no udev rule line among those whose lines this task can
    // change, by name with the reason; nullopt when that cannot be told. Asked before the
    // operation and, when it succeeded, after it (changed). By default every stored device.
    virtual std::optional<std::map<std::string, std::string>> uncontrolledNow(bool changed);

    // The common shape of execute(): the database operation unless the check failed,
    // a library failure as the error, a warning for each device the operation left
    // without a line, and the commit in every case.
    void runOperation(const std::function<void()> &operation);

    QVariantMap arguments;
    Utils::TaskId taskId;
    TaskResult taskResult;

private:
    mutable std::optional<bool> m_macEnabled;
};
