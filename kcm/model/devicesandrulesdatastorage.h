// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "device.h"
#include "expression.h"
#include "rule.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <list>
#include <string>

namespace KAuth {
class Action;
}

// The module's read side of the device-access database and keeper of the device-control
// state. It never writes the database: every change goes through the helper.
class DevicesAndRulesDataStorage : public QObject
{
    Q_OBJECT

public:
    explicit DevicesAndRulesDataStorage(QObject *parent = nullptr);

    QList<Device> devices() const;
    QList<Rule> rules() const;
    bool deviceControlEnabled() const;

    // Rules first: devices link to rules by name and are resolved against that list.
    void update();
    // Each replaces its list completely, or keeps it and emits error() when loading fails.
    void updateRules();
    void updateDevices();
    // Asks the helper for the device-control state; the flag changes only on a "state" reply.
    void checkDeviceControl();
    // Asks the helper to switch device control; the flag follows only on success.
    void setDeviceControlEnabled(bool enabled);
    // Switches device control on as setDeviceControlEnabled(true) does, with the root side
    // switching it off again unless the switch is confirmed within seconds
    // (SwitchConfirmation). True when it was switched; *reply then holds the reply's data.
    bool enableDeviceControlWithin(int seconds, QVariantMap *reply);

    // Parses a record's expression texts; texts that do not parse are left out and logged
    // once, together.
    QList<Expression> getExpressions(const std::list<std::string> &texts) const;

Q_SIGNALS:
    // details: what went wrong, for the message's details; empty where the message says all.
    void error(const QString &message, bool needMarkChanges = false, const QString &details = QString());
    // A switch was stored, but its commit said what it could not do (udevd not running,
    // change events not sent): the tool's standard output and standard error.
    void commitReport(const QString &notices, const QString &problems);
    // A switch was stored, and records take connected devices of the graphical seat now:
    // the reply's list of them (Protocol::SeatDevices).
    void seatDevicesTaken(const QString &devices);

private:
    class SharedTexts;
    QList<Expression> getExpressions(const std::list<std::string> &texts, SharedTexts &sharedTexts) const;
    // Runs a switch request; on success (true) the flag becomes enabled and *reply, when
    // given, the reply's data.
    bool switchDeviceControl(KAuth::Action &action, bool enabled, QVariantMap *reply = nullptr);

    QList<Device> m_devices;
    QList<Rule> m_rules;
    bool m_deviceControlEnabled = false;
};
