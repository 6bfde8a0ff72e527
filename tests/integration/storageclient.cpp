// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Runs the settings module's own requests over the system bus, as the module makes them,
// and prints what the module would see, for the system-bus test.
//
//   devicerules-storageclient <step>...
//
//   check            DevicesAndRulesDataStorage::checkDeviceControl()
//   enable|disable   DevicesAndRulesDataStorage::setDeviceControlEnabled(true|false)
//   mac              MacAttributes::macIsEnabled()
//   update           DevicesAndRulesDataStorage::update(), then every rule and device loaded
//
// All steps share one storage object, so a flag set by one step is seen by the next. After
// each storage step the client prints "device control: on|off"; every error() signal is
// printed as "error: <message> (mark changes: yes|no)" where it is emitted.

#include "devicesandrulesdatastorage.h"
#include "macattributes.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {
QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

QString onOff(bool value)
{
    return value ? QStringLiteral("on") : QStringLiteral("off");
}

// Quoted, so that an empty or trailing-blank text cannot pass for another.
QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

void printExpressions(QTextStream &out, const QList<Expression> &expressions)
{
    for (const Expression &expression : expressions) {
        out << "  expression: " << expression.toString() << "\n";
    }
}

void printLists(QTextStream &out, const DevicesAndRulesDataStorage &storage)
{
    const QList<Rule> rules = storage.rules();
    for (const Rule &rule : rules) {
        out << "rule: " << quoted(rule.name()) << " enabled=" << yesNo(rule.enabled()) << " description=" << quoted(rule.description()) << "\n";
        printExpressions(out, rule.expressions());
    }
    const QList<Device> devices = storage.devices();
    for (const Device &device : devices) {
        out << "device: " << quoted(device.name()) << " enabled=" << yesNo(device.enabled()) << " owner=" << device.userName() << ":" << device.groupName()
            << " mode=" << QString::number(device.permissions(), 8) << " description=" << quoted(device.description())
            << " mac=" << device.attributes().macLevel() << "/" << device.attributes().category() << " audit=" << device.auditStorage().successAudit() << "/"
            << device.auditStorage().failAudit() << "\n";
        printExpressions(out, device.expressions());
        const QList<Rule> linked = device.rules();
        for (const Rule &rule : linked) {
            // A linked rule carries only the name and the flag of the rule of that name.
            out << "  linked: " << quoted(rule.name()) << " enabled=" << yesNo(rule.enabled()) << " description=" << quoted(rule.description())
                << " expressions=" << rule.expressions().size() << "\n";
        }
    }
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList steps = app.arguments().mid(1);
    QTextStream err(stderr);
    const QStringList known{QStringLiteral("check"), QStringLiteral("enable"), QStringLiteral("disable"), QStringLiteral("mac"), QStringLiteral("update")};
    if (steps.isEmpty()) {
        err << "usage: devicerules-storageclient <check|enable|disable|mac|update>...\n";
        return 2;
    }
    for (const QString &step : steps) {
        if (!known.contains(step)) {
            err << "unknown step: " << step << "\n";
            return 2;
        }
    }

    QTextStream out(stdout);
    DevicesAndRulesDataStorage storage;
    QObject::connect(&storage, &DevicesAndRulesDataStorage::error, [&out](const QString &message, bool needMarkChanges) {
        out << "error: " << message << " (mark changes: " << yesNo(needMarkChanges) << ")\n";
    });

    for (const QString &step : steps) {
        out << "> " << step << "\n";
        if (step == QLatin1String("mac")) {
            out << "mac: " << onOff(MacAttributes::macIsEnabled()) << "\n";
            continue;
        }
        if (step == QLatin1String("check")) {
            storage.checkDeviceControl();
        } else if (step == QLatin1String("enable") || step == QLatin1String("disable")) {
            storage.setDeviceControlEnabled(step == QLatin1String("enable"));
        } else {
            storage.update();
            printLists(out, storage);
        }
        out << "device control: " << onOff(storage.deviceControlEnabled()) << "\n";
    }
    return 0;
}
