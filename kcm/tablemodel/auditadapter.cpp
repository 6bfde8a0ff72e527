// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "auditadapter.h"

#include "utils.h"

#include <KLocalizedString>

// Defined next to the functions the table model references (see devicesadapter.cpp).
std::vector<ModelParamDescription> AuditAdapter::paramDescr = {
    {QStringLiteral("rank"), i18nd(Utils::TranslationDomain, "Rank")},
    {QStringLiteral("key"), i18nd(Utils::TranslationDomain, "Key")},
    {QStringLiteral("event"), i18nd(Utils::TranslationDomain, "Event")},
    {QStringLiteral("success_audit"), i18nd(Utils::TranslationDomain, "Success")},
    {QStringLiteral("failed_audit"), i18nd(Utils::TranslationDomain, "Failed")},
};

namespace {
const QVariant Checked{int(Qt::Checked)};
}

// TableModel compares this number with its AuditAdapterId to pick the event tooltip and to pass
// the mark values on as check states, so the two numbers must change together.
int AuditAdapter::id()
{
    return 4;
}

QVariant AuditAdapter::paramValueToView(const Audit &record, const QString &param)
{
    if (param == QLatin1String("rank")) {
        return record.rank;
    }
    if (param == QLatin1String("key")) {
        return record.key;
    }
    if (param == QLatin1String("event")) {
        return record.event;
    }
    if (param == QLatin1String("success_audit")) {
        return int(record.success ? Qt::Checked : Qt::Unchecked);
    }
    if (param == QLatin1String("failed_audit")) {
        return int(record.failed ? Qt::Checked : Qt::Unchecked);
    }
    // An unknown key yields an invalid QVariant, which a view shows as an empty cell.
    return {};
}

void AuditAdapter::setValueFromView(Audit &record, const QString &param, const QVariant &value)
{
    // Only the two marks are edited; anything but the checked state clears a mark.
    if (param == QLatin1String("success_audit")) {
        record.success = value == Checked;
    } else if (param == QLatin1String("failed_audit")) {
        record.failed = value == Checked;
    }
}
