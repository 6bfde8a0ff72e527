// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <vexa/dev.h>
#include <vexa/rule.h>

#include <QStringList>
#include <QVariantMap>

#include <map>
#include <string>

// Devices and rules for a test, described as variant maps so that _data() tables can carry
// them. Device keys: name, enabled (true), user ("root"), group ("disk"), mode (0640),
// level, categories, successAudit, failureAudit (0), expressions, rules (string lists).
// Rule keys: name, enabled (true), expressions.
class Fixture
{
public:
    Fixture(const QVariantList &devices, const QVariantList &rules);
    ~Fixture();
    Fixture(const Fixture &) = delete;
    Fixture &operator=(const Fixture &) = delete;

    static VEXA::Dev makeDevice(const QVariantMap &description);
    static VEXA::Rule makeRule(const QVariantMap &description);

    std::map<std::string, VEXA::Dev *> devices;
    std::map<std::string, VEXA::Rule *> rules;
};
