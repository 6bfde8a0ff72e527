// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "fixture.h"

namespace {

// A key missing from the map arrives as an invalid QVariant and gives an empty list; a single
// string gives a list of one.
std::list<std::string> toList(const QVariant &value)
{
    std::list<std::string> list;
    const QStringList texts = value.toStringList();
    for (const QString &text : texts) {
        list.push_back(text.toStdString());
    }
    return list;
}

// Names may carry arbitrary bytes (hostile ones included), so a QByteArray is taken as is.
std::string bytes(const QVariant &value)
{
    // The length is passed along, so a NUL byte inside the data does not cut the name short. Other
    // values become UTF-8.
    if (value.userType() == QMetaType::QByteArray) {
        const QByteArray data = value.toByteArray();
        return std::string(data.constData(), static_cast<size_t>(data.size()));
    }
    return value.toString().toStdString();
}

} // namespace

// Keys left out of the map get the defaults here, so a test names only what it is about. A missing
// name becomes an empty one.
VEXA::Dev Fixture::makeDevice(const QVariantMap &d)
{
    VEXA::Dev device;
    device.setName(bytes(d.value(QStringLiteral("name"))));
    device.setEnabled(d.value(QStringLiteral("enabled"), true).toBool());
    device.setUser(bytes(d.value(QStringLiteral("user"), QStringLiteral("root"))));
    device.setGroup(bytes(d.value(QStringLiteral("group"), QStringLiteral("disk"))));
    // The default is an octal literal, 416 in decimal.
    device.setMode(d.value(QStringLiteral("mode"), 0640).toInt());
    // Only the low eight bits are kept: 255 stays 255, while 256 becomes 0.
    device.setLev(static_cast<unsigned char>(d.value(QStringLiteral("level"), 0).toUInt()));
    device.setCat(static_cast<unsigned long>(d.value(QStringLiteral("categories"), 0).toULongLong()));
    device.setSuccAudit(d.value(QStringLiteral("successAudit"), 0).toUInt());
    device.setFailAudit(d.value(QStringLiteral("failureAudit"), 0).toUInt());
    device.expressions() = toList(d.value(QStringLiteral("expressions")));
    device.rules() = toList(d.value(QStringLiteral("rules")));
    return device;
}

VEXA::Rule Fixture::makeRule(const QVariantMap &r)
{
    VEXA::Rule rule;
    rule.setName(bytes(r.value(QStringLiteral("name"))));
    rule.setEnabled(r.value(QStringLiteral("enabled"), true).toBool());
    rule.expressions() = toList(r.value(QStringLiteral("expressions")));
    return rule;
}

Fixture::Fixture(const QVariantList &deviceList, const QVariantList &ruleList)
{
    for (const QVariant &d : deviceList) {
        auto *device = new VEXA::Dev(makeDevice(d.toMap()));
        // Looking up a new name inserts a null pointer, and deleting that does nothing. For a
        // repeated name this frees the earlier device, so the last one in the list wins without a
        // leak.
        delete devices[device->name()];
        devices[device->name()] = device;
    }
    for (const QVariant &r : ruleList) {
        auto *rule = new VEXA::Rule(makeRule(r.toMap()));
        delete rules[rule->name()];
        rules[rule->name()] = rule;
    }
}

// The fixture owns what both maps point to, so pointers taken from them end with it.
Fixture::~Fixture()
{
    for (auto &entry : devices) {
        delete entry.second;
    }
    for (auto &entry : rules) {
        delete entry.second;
    }
}
