// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QObject>
#include <QString>

// The request vocabulary shared by the settings module and the privileged helper.
// No task or parameter key string is written anywhere else.
class Utils : public QObject
{
    Q_OBJECT

public:
    enum class ParameterId {
        NewName = 0,
        DeviceName,
        RuleName,
        Username,
        Groupname,
        Permissions,
        Description,
        Enabled,
        Expressions,
        MacLevel,
        MacCategories,
        SuccessAudit,
        FailedAudit,
        Rules,
    };
    Q_ENUM(ParameterId)

    // Even values are device tasks, odd values rule tasks; (id & ~2) tells add/update of which kind.
    enum class TaskId {
        UpdateDevice = 0,
        UpdateRule,
        AddDevice,
        AddRule,
        RemoveDevice,
        RemoveRule,
    };
    Q_ENUM(TaskId)

    // The helper's KAuth identifier; both action names are built from it.
    static constexpr const char HelperId[] = "org.devicerules.kcm.devsrules";
    static constexpr const char TranslationDomain[] = "zelta_kcm_devices_and_rules";

    static QString changeActionName();
    static QString accessActionName();

    static QString taskById(const TaskId &id);
    static QString argumentById(const ParameterId &id);
    static bool isRuleParameter(const ParameterId &id);
    static bool isDeviceParameter(const ParameterId &id);

    Utils() = delete;
};
