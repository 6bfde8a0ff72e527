// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "devicesandrulesdatastorage.h"

#include "devicerules_kcm_model_debug.h"
#include "kauthrunner.h"
#include "protocol.h"
#include "utils.h"

#include <KAuth/Action>
#include <KLocalizedString>

#include <vexa/devicesfile.h>
#include <vexa/loadeditems.h>
#include <vexa/rulesfile.h>

#include <QHash>
#include <QSet>
#include <QVariantMap>

#include <exception>
#include <optional>
#include <string>

namespace {
QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

bool sameExpressions(const QList<Expression> &a, const QList<Expression> &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (int i = 0; i < a.size(); ++i) {
        const Expression &x = a.at(i);
        const Expression &y = b.at(i);
        if (x.type() != y.type() || x.operatorType() != y.operatorType() || x.key() != y.key() || x.value() != y.value()) {
            return false;
        }
    }
    return true;
}

// Every field; linked rules carry a name and a flag, which is what Rule compares.
bool sameDevice(const Device &a, const Device &b)
{
    return a.name() == b.name() && a.userName() == b.userName() && a.groupName() == b.groupName() && a.description() == b.description()
        && a.permissions() == b.permissions() && a.enabled() == b.enabled() && a.attributes().macLevel() == b.attributes().macLevel()
        && a.attributes().category() == b.attributes().category() && a.auditStorage().successAudit() == b.auditStorage().successAudit()
        && a.auditStorage().failAudit() == b.auditStorage().failAudit() && a.rules() == b.rules() && sameExpressions(a.expressions(), b.expressions());
}
} // namespace

// Texts that many records repeat (owner accounts, expression keys) are held once per load
// and shared by the records, rather than once per record: the module keeps every record.
class DevicesAndRulesDataStorage::SharedTexts
{
public:
    QString shared(const QString &text)
    {
        if (text.isEmpty()) {
            return text;
        }
        const auto found = m_texts.constFind(text);
        if (found != m_texts.constEnd()) {
            return *found;
        }
        m_texts.insert(text);
        return text;
    }

private:
    QSet<QString> m_texts;
};

DevicesAndRulesDataStorage::DevicesAndRulesDataStorage(QObject *parent)
    : QObject(parent)
{
}

QList<Device> DevicesAndRulesDataStorage::devices() const
{
    return m_devices;
}

QList<Rule> DevicesAndRulesDataStorage::rules() const
{
    return m_rules;
}

bool DevicesAndRulesDataStorage::deviceControlEnabled() const
{
    return m_deviceControlEnabled;
}

void DevicesAndRulesDataStorage::update()
{
    // In the other order, a device linked to a newly added rule would be matched against the old
    // list and its link taken as unknown. If loading the rules fails, the devices are still loaded
    // and matched against the rules kept from before.
    updateRules();
    updateDevices();
    checkDeviceControl();
}

void DevicesAndRulesDataStorage::updateRules()
{
    std::optional<VEXA::LoadedItems<VEXA::RulesFile>> loaded;
    try {
        loaded.emplace(VEXA::RulesFile::instance());
    } catch (const std::exception &e) {
        qCWarning(DEVICERULES_KCM_MODEL) << "Loading the rules failed:" << e.what();
        Q_EMIT error(i18nd(Utils::TranslationDomain, "Error update rules."), false);
        return;
    }

    m_rules.clear();
    m_rules.reserve(static_cast<int>(loaded->items().size()));
    // One scratch record, copied into the list: every QObject constructed costs allocations.
    Rule rule;
    SharedTexts texts;
    for (const auto &entry : loaded->items()) {
        const VEXA::Rule *record = entry.second;
        rule.setName(fromUtf8(record->name()));
        rule.setEnabled(record->isEnabled());
        rule.setDescription(fromUtf8(record->description()));
        rule.setExpressions(getExpressions(record->expressions(), texts));
        m_rules.append(rule);
    }
}

void DevicesAndRulesDataStorage::updateDevices()
{
    std::optional<VEXA::LoadedItems<VEXA::DevicesFile>> loaded;
    try {
        loaded.emplace(VEXA::DevicesFile::instance());
    } catch (const std::exception &e) {
        qCWarning(DEVICERULES_KCM_MODEL) << "Loading the devices failed:" << e.what();
        Q_EMIT error(i18nd(Utils::TranslationDomain, "Error update devices."), false);
        return;
    }

    // One index per load instead of a search of the rule list for every link. The first rule
    // of a name wins (insert keeps it), as a linear search would find it; names compare as
    // decoded texts, as the rule list holds them.
    // A link holds the name as the rule list does (the hash's key), not a copy of its own.
    QHash<QString, bool> ruleByName;
    ruleByName.reserve(m_rules.size());
    for (const Rule &rule : qAsConst(m_rules)) {
        if (!ruleByName.contains(rule.name())) {
            ruleByName.insert(rule.name(), rule.enabled());
        }
    }

    // Reloading reuses the previous records in place, unless someone still shares the list
    // (a model that shows it). Then a record that did not change is taken from the shared
    // list, which keeps its texts and lists held once, and when none changed the shared
    // list itself stays.
    QList<Device> shown;
    QHash<QString, int> shownByName;
    if (!m_devices.isDetached()) {
        shown.swap(m_devices);
        shownByName.reserve(shown.size());
        for (int i = shown.size() - 1; i >= 0; --i) {
            shownByName.insert(shown.at(i).name(), i);
        }
    }
    bool unchanged = !shown.isEmpty();
    const int previous = m_devices.size();
    int index = 0;
    m_devices.reserve(static_cast<int>(loaded->items().size()));
    // Scratch records, as for the rules.
    Device device;
    Rule link;
    QList<Rule> linked;
    SharedTexts texts;
    for (const auto &entry : loaded->items()) {
        const VEXA::Dev *record = entry.second;
        device.setEnabled(record->isEnabled());
        device.setName(fromUtf8(record->name()));
        device.setUserName(texts.shared(fromUtf8(record->user())));
        device.setGroupName(texts.shared(fromUtf8(record->group())));
        device.setDescription(fromUtf8(record->description()));
        device.setPermissions(record->mode());
        device.setAttributes(MacAttributes(record->lev(), static_cast<unsigned long long>(record->cat())));
        // The stored masks are unsigned 32-bit: widen without sign extension.
        device.setAuditStorage(AuditStorage(static_cast<unsigned long long>(record->succAudit()), static_cast<unsigned long long>(record->failAudit())));
        device.setExpressions(getExpressions(record->expressions(), texts));

        // A fresh list each time: the device's copy shares the previous one.
        linked = QList<Rule>();
        linked.reserve(static_cast<int>(record->rules().size()));
        for (const std::string &rawName : record->rules()) {
            const QString name = fromUtf8(rawName);
            const auto found = ruleByName.constFind(name);
            link.setName(found != ruleByName.constEnd() ? found.key() : name);
            // An unknown link is kept, disabled, so that saving the device does not drop it.
            link.setEnabled(found != ruleByName.constEnd() && found.value());
            if (found == ruleByName.constEnd()) {
                qCWarning(DEVICERULES_KCM_MODEL) << "Device" << device.name() << "links the unknown rule" << link.name();
                Q_EMIT error(i18nd(Utils::TranslationDomain, "Error parsing device rules."), false);
            }
            linked.append(link);
        }
        device.setRules(linked);
        if (!shown.isEmpty()) {
            const int at = shownByName.value(device.name(), -1);
            const bool same = at >= 0 && sameDevice(shown.at(at), device);
            unchanged = unchanged && same && at == index;
            m_devices.append(same ? shown.at(at) : device);
        } else if (index < previous) {
            m_devices[index] = device;
        } else {
            m_devices.append(device);
        }
        ++index;
    }
    if (unchanged && index == shown.size()) {
        m_devices = shown;
        return;
    }
    m_devices.erase(m_devices.begin() + index, m_devices.end());
}

QList<Expression> DevicesAndRulesDataStorage::getExpressions(const std::list<std::string> &texts) const
{
    SharedTexts sharedTexts;
    return getExpressions(texts, sharedTexts);
}

QList<Expression> DevicesAndRulesDataStorage::getExpressions(const std::list<std::string> &texts, SharedTexts &sharedTexts) const
{
    QList<Expression> result;
    result.reserve(static_cast<int>(texts.size()));
    QString invalid;
    Expression expression;
    for (const std::string &rawText : texts) {
        const QString text = fromUtf8(rawText);
        if (Expression::fromString(text, expression)) {
            expression.setKey(sharedTexts.shared(expression.key()));
            result.append(expression);
            continue;
        }
        if (!invalid.isEmpty()) {
            invalid += QLatin1Char('\n');
        }
        invalid += QStringLiteral("Expression is not valid:\n\"") + text + QLatin1Char('"');
    }
    if (!invalid.isEmpty()) {
        qCWarning(DEVICERULES_KCM_MODEL).noquote() << invalid;
    }
    return result;
}

void DevicesAndRulesDataStorage::checkDeviceControl()
{
    KAuth::Action action = KAuthRunner::accessAction();
    action.addArgument(Protocol::GetDeviceControlMode, QVariant());
    // Its failure text comes back in the user's language, as for every other request.
    KAuthRunner::addLocaleArgs(action);

    const KAuthRunner::Result result = KAuthRunner::execute(action);
    if (result.errorCode != 0) {
        qCWarning(DEVICERULES_KCM_MODEL, "Failed check state device control tools (vexa-adm): %s", qPrintable(result.errorText));
    }
    const QVariant state = result.data.value(Protocol::State);
    if (state.isValid()) {
        m_deviceControlEnabled = state.toBool();
    }
}

void DevicesAndRulesDataStorage::setDeviceControlEnabled(bool enabled)
{
    KAuth::Action action = KAuthRunner::changeAction();
    action.addArgument(Protocol::SetDeviceControlMode, enabled);
    switchDeviceControl(action, enabled);
}

bool DevicesAndRulesDataStorage::enableDeviceControlWithin(int seconds, QVariantMap *reply)
{
    KAuth::Action action = KAuthRunner::changeAction();
    action.addArgument(Protocol::EnableDeviceControlWithin, seconds);
    return switchDeviceControl(action, true, reply);
}

bool DevicesAndRulesDataStorage::switchDeviceControl(KAuth::Action &action, bool enabled, QVariantMap *reply)
{
    KAuthRunner::addLocaleArgs(action);

    const KAuthRunner::Result result = KAuthRunner::execute(action);
    if (result.errorCode != 0) {
        qCWarning(DEVICERULES_KCM_MODEL) << "Switching device control failed:" << result.errorText;
        Q_EMIT error(i18nd(Utils::TranslationDomain, "Failed change device control tools (vexa-adm)"), true, KAuthRunner::failureDetails(result));
        return false;
    }
    m_deviceControlEnabled = enabled;
    if (reply) {
        *reply = result.data;
    }
    const QString notices = result.data.value(Protocol::CommitNotices).toString();
    const QString problems = result.data.value(Protocol::CommitProblems).toString();
    if (!notices.isEmpty() || !problems.isEmpty()) {
        Q_EMIT commitReport(notices, problems);
    }
    const QString seat = result.data.value(Protocol::SeatDevices).toString();
    if (!seat.isEmpty()) {
        Q_EMIT seatDevicesTaken(seat);
    }
    return true;
}
