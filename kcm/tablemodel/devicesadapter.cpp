// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "devicesadapter.h"

#include "utils.h"

#include <KLocalizedString>

// Defined here, next to the functions the table model references, so that linking the
// static library keeps the table (and its load-time translation).
std::vector<ModelParamDescription> DevicesAdapter::paramDescr = {
    {QStringLiteral("name"), i18nd(Utils::TranslationDomain, "Name")},
    {QStringLiteral("user"), i18nd(Utils::TranslationDomain, "User")},
    {QStringLiteral("group"), i18nd(Utils::TranslationDomain, "Group")},
    {QStringLiteral("permissions"), i18nd(Utils::TranslationDomain, "Permissions")},
    {QStringLiteral("enabled"), i18nd(Utils::TranslationDomain, "Enabled")},
};

// TableModel has no special branch for 0, so device values reach the view just as paramValueToView
// returns them.
int DevicesAdapter::id()
{
    return 0;
}

// One value serves display, editing and tooltip, so permissions and enabled are given as ready
// text.
QVariant DevicesAdapter::paramValueToView(const Device &record, const QString &param)
{
    if (param == QLatin1String("name")) {
        return record.name();
    }
    if (param == QLatin1String("user")) {
        return record.userName();
    }
    if (param == QLatin1String("group")) {
        return record.groupName();
    }
    if (param == QLatin1String("permissions")) {
        return Device::filePermissionsToString(record.permissions());
    }
    if (param == QLatin1String("enabled")) {
        // Translated on each call, unlike the column titles, which are translated once when the
        // table is built.
        return record.enabled() ? i18nd(Utils::TranslationDomain, "Yes") : i18nd(Utils::TranslationDomain, "No");
    }
    return {};
}

// Not the mirror of paramValueToView: permissions arrive as a number and enabled as a bool, not as
// the texts shown. An unknown key changes nothing.
void DevicesAdapter::setValueFromView(Device &record, const QString &param, const QVariant &value)
{
    if (param == QLatin1String("name")) {
        record.setName(value.toString());
    } else if (param == QLatin1String("user")) {
        record.setUserName(value.toString());
    } else if (param == QLatin1String("group")) {
        record.setGroupName(value.toString());
    } else if (param == QLatin1String("permissions")) {
        // QVariant::toInt gives 0 for text that is not a number, so the caller has to pass the
        // numeric value.
        record.setPermissions(value.toInt());
    } else if (param == QLatin1String("enabled")) {
        record.setEnabled(value.toBool());
    }
}
