// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "itasksettings.h"
#include "rule.h"

#include <QWidget>

#include <optional>

class ConnectedMatchesWidget;
class Ui_RuleInfoWidget;

// The page on which one rule is created or changed: name (typed only for a new rule, a rule
// keeps its name for life), enabled flag, match expressions and description.
class RuleInfoWidget
    : public QWidget
    , public ITaskSettings
{
    Q_OBJECT
    Q_INTERFACES(ITaskSettings)

public:
    RuleInfoWidget(Utils::TaskId task, const Rule &rule, QWidget *parent = nullptr);
    ~RuleInfoWidget() override;

    std::optional<Argument> argumentByParamId(Utils::ParameterId id) const override;
    Utils::TaskId taskId() const override;
    void reset() override;

    // Fills the elements from the stored rule; connects them on the first call only.
    void setupWidget();

Q_SIGNALS:
    void modify(bool changed = true);

private:
    // The rule as edited now, for the connected devices it takes through the devices that
    // link it; nothing while its expressions cannot be read.
    std::optional<Rule> editedRule() const;
    void updateMatches();

    Ui_RuleInfoWidget *ui;
    Utils::TaskId task;
    Rule rule;
    bool connected = false;
    ConnectedMatchesWidget *matchesWidget = nullptr;
};
