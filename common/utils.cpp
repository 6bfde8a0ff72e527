// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "utils.h"

// Maps task and parameter enumerators to the keys of a request, and decides which parameters a
// device or a rule needs. AbstractTask::checkArguments() walks the parameters by number, asks the
// matching predicate whether each counts, then looks for its key among the arguments.
QString Utils::changeActionName()
{
    return QStringLiteral("%1.change").arg(QLatin1String(HelperId));
}

QString Utils::accessActionName()
{
    return QStringLiteral("%1.access").arg(QLatin1String(HelperId));
}

QString Utils::taskById(const TaskId &id)
{
    // Matched by number, so the cases must follow TaskId's order; a negative id becomes a huge
    // unsigned value and gives a null string.
    switch (static_cast<unsigned>(id)) {
    case 0:
        return QStringLiteral("update_device");
    case 1:
        return QStringLiteral("update_rule");
    case 2:
        return QStringLiteral("add_device");
    case 3:
        return QStringLiteral("add_rule");
    case 4:
        return QStringLiteral("remove_device");
    case 5:
        return QStringLiteral("remove_rule");
    default:
        return QString();
    }
}

// Value 9 is MacLevel and gives "mac_level". A new enumerator needs a case here, or its null key
// makes checkArguments() refuse device adds and updates.
QString Utils::argumentById(const ParameterId &id)
{
    switch (static_cast<unsigned>(id)) {
    case 0:
        return QStringLiteral("new_name");
    case 1:
        return QStringLiteral("device_name");
    case 2:
        return QStringLiteral("rule_name");
    case 3:
        return QStringLiteral("username");
    case 4:
        return QStringLiteral("groupname");
    case 5:
        return QStringLiteral("permissions");
    case 6:
        return QStringLiteral("description");
    case 7:
        return QStringLiteral("enabled");
    case 8:
        return QStringLiteral("expressions");
    case 9:
        return QStringLiteral("mac_level");
    case 10:
        return QStringLiteral("mac_categories");
    case 11:
        return QStringLiteral("success_audit");
    case 12:
        return QStringLiteral("failed_audit");
    case 13:
        return QStringLiteral("rules");
    default:
        return QString();
    }
}

bool Utils::isRuleParameter(const ParameterId &id)
{
    switch (id) {
    case ParameterId::RuleName:
    case ParameterId::Description:
    case ParameterId::Enabled:
    case ParameterId::Expressions:
        return true;
    default:
        return false;
    }
}

// Description, Enabled and Expressions count for both kinds. The MAC pair counts even while MAC is
// off; checkArguments() exempts it then.
bool Utils::isDeviceParameter(const ParameterId &id)
{
    return id != ParameterId::RuleName;
}
