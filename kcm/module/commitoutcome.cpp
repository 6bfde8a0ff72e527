// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "commitoutcome.h"

#include "protocol.h"
#include "utils.h"

#include <KLocalizedString>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString roleText(const QString &role)
{
    if (role == QLatin1String("graphics")) {
        return i18ndc(Utils::TranslationDomain, "@item a device of the graphical seat", "graphics");
    }
    if (role == QLatin1String("input")) {
        return i18ndc(Utils::TranslationDomain, "@item a device of the graphical seat", "input");
    }
    if (role == QLatin1String("sound")) {
        return i18ndc(Utils::TranslationDomain, "@item a device of the graphical seat", "sound");
    }
    return role;
}

} // namespace

CommitOutcome CommitOutcome::take(QVariantMap &data)
{
    CommitOutcome outcome;
    const QVariant reached = data.take(Protocol::CommitReached);
    bool isNumber = false;
    const int count = reached.toInt(&isNumber);
    if (reached.isValid() && isNumber && count >= 0) {
        outcome.m_reached = count;
    }
    outcome.m_udevNotRunning = data.take(Protocol::UdevNotRunning).toBool();
    const QJsonArray seat = QJsonDocument::fromJson(data.take(Protocol::SeatDevices).toString().toUtf8()).array();
    for (const QJsonValue &entry : seat) {
        const QJsonObject device = entry.toObject();
        const QString node = device.value(QLatin1String("node")).toString();
        outcome.m_seat.append({node.isEmpty() ? device.value(QLatin1String("syspath")).toString() : node,
            device.value(QLatin1String("role")).toString(),
            device.value(QLatin1String("device")).toString(),
            device.value(QLatin1String("rule")).toString()});
    }
    return outcome;
}

QString CommitOutcome::successText() const
{
    if (!m_reached) {
        return i18nd(Utils::TranslationDomain, "Changes applied successfully");
    }
    if (*m_reached == 0) {
        return i18nd(Utils::TranslationDomain, "Changes applied successfully. The change reached no connected device.");
    }
    return i18ndp(Utils::TranslationDomain,
        "Changes applied successfully. The change reached %1 connected device.",
        "Changes applied successfully. The change reached %1 connected devices.",
        *m_reached);
}

bool CommitOutcome::udevNotRunning() const
{
    return m_udevNotRunning;
}

QString CommitOutcome::udevNotRunningText()
{
    return i18nd(Utils::TranslationDomain, "The changes were saved, but udev is not running: the connected devices get them when it starts.");
}

QString CommitOutcome::seatWarning() const
{
    if (m_seat.isEmpty()) {
        return QString();
    }
    QStringList lines{i18ndp(Utils::TranslationDomain,
        "Records take %1 connected device of the graphical seat. It leaves the seat, and the graphical login can fail at the next boot:",
        "Records take %1 connected devices of the graphical seat. They leave the seat, and the graphical login can fail at the next boot:",
        m_seat.size())};
    for (const SeatDevice &device : m_seat) {
        QString item;
        if (device.rule.isEmpty()) {
            item = i18ndc(Utils::TranslationDomain,
                "@item node (role): the record that takes it",
                "%1 (%2): device \"%3\"",
                device.node,
                roleText(device.role),
                device.device);
        } else {
            item = i18ndc(Utils::TranslationDomain,
                "@item node (role): the record and rule that take it",
                "%1 (%2): device \"%3\", rule \"%4\"",
                device.node,
                roleText(device.role),
                device.device,
                device.rule);
        }
        // A list under the sentence, one device an item.
        lines.append(QStringLiteral("• ") + item);
    }
    return lines.join(QLatin1Char('\n'));
}
