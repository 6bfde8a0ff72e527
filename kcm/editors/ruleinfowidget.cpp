// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "ruleinfowidget.h"

#include "connectedmatcheswidget.h"
#include "editorfields.h"
#include "ui_ruleinfowidget.h"

RuleInfoWidget::RuleInfoWidget(Utils::TaskId task, const Rule &rule, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_RuleInfoWidget)
    , task(task)
    , rule(rule)
{
    ui->setupUi(this);
    ui->nameRuleEdit->setValidator(EditorFields::createNameValidator(ui->nameRuleEdit));
    ui->verticalLayout_3->insertWidget(1, EditorFields::createNameHint(ui->nameRuleEdit));
    // Pasted rich text arrives as its plain text: the description is sent as such.
    ui->description->setAcceptRichText(false);
    matchesWidget = new ConnectedMatchesWidget(this);
    matchesWidget->setObjectName(QStringLiteral("matchesWidget"));
    ui->verticalLayout_3->addWidget(matchesWidget, 6);
    setupWidget();
    connect(this, &RuleInfoWidget::modify, this, &RuleInfoWidget::updateMatches);
    updateMatches();
}

RuleInfoWidget::~RuleInfoWidget()
{
    delete ui;
}

void RuleInfoWidget::setupWidget()
{
    ui->nameRuleEdit->setEnabled(task == Utils::TaskId::AddRule);
    ui->nameRuleEdit->setText(rule.name());
    ui->chBoxEnabled->setChecked(rule.enabled());
    ui->expressionsWidget->setExpressions(rule.expressions());
    ui->description->setPlainText(rule.description());

    // The first call fills the fields before anything is connected, so construction emits no
    // modify(true). Later calls stop here, as connecting again would emit it twice per edit.
    if (connected) {
        return;
    }
    connected = true;
    const auto changed = [this] { Q_EMIT modify(true); };
    connect(ui->expressionsWidget, &ExpressionsWidget::dataChanged, ui->expressionsWidget, changed);
    connect(ui->nameRuleEdit, &QLineEdit::textChanged, ui->nameRuleEdit, changed);
    // clicked() is not emitted by setChecked(), so filling the box reports no change.
    connect(ui->chBoxEnabled, &QCheckBox::clicked, ui->chBoxEnabled, changed);
    connect(ui->description, &QTextEdit::textChanged, ui->description, changed);
}

std::optional<ITaskSettings::Argument> RuleInfoWidget::argumentByParamId(Utils::ParameterId id) const
{
    const QString key = Utils::argumentById(id);
    switch (id) {
    case Utils::ParameterId::RuleName:
        return Argument(key, EditorFields::requiredValue(ui->nameRuleEdit->text()));
    case Utils::ParameterId::Description:
        return Argument(key, EditorFields::plainText(ui->description));
    case Utils::ParameterId::Enabled:
        return Argument(key, ui->chBoxEnabled->isChecked());
    case Utils::ParameterId::Expressions:
        return Argument(key, EditorFields::requiredValue(ui->expressionsWidget->expressionsStringList()));
    default:
        // A rule keeps its name: no rename key, and no device parameter.
        return std::nullopt;
    }
}

Utils::TaskId RuleInfoWidget::taskId() const
{
    return task;
}

void RuleInfoWidget::reset()
{
    setupWidget();
    // Must come last: refilling changes the connected text fields, which emits modify(true) on the
    // way.
    Q_EMIT modify(false);
}

std::optional<Rule> RuleInfoWidget::editedRule() const
{
    const QStringList texts = ui->expressionsWidget->expressionsStringList();
    if (texts.isEmpty()) {
        return std::nullopt;
    }
    const QList<Expression> expressions = EditorFields::parsedExpressions(texts);
    Rule edited(ui->nameRuleEdit->text(), ui->chBoxEnabled->isChecked());
    edited.setExpressions(expressions);
    return edited;
}

void RuleInfoWidget::updateMatches()
{
    matchesWidget->setEditedRule(rule.name(), editedRule());
}
