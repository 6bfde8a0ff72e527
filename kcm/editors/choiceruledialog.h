// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "rule.h"
#include "rulesadapter.h"
#include "tablemodel.h"

#include <QDialog>
#include <QList>

class QSortFilterProxyModel;
class Ui_ChoiceRuleDialog;

// Picks one rule out of the candidates (the rules not yet linked to a device). The table
// can be narrowed by the rule name with a wildcard, a regular expression or a plain text.
class ChoiceRuleDialog : public QDialog
{
    Q_OBJECT

public:
    enum FilterType {
        Wildcard = 0,
        RegExp = 1,
        FixedString = 2,
    };
    Q_ENUM(FilterType)

    ChoiceRuleDialog(const QList<Rule> &rules, QWidget *parent);
    ~ChoiceRuleDialog() override;

    // The chosen rule; an empty rule unless the dialog was accepted.
    Rule selectRule() const;

    // Takes the rule of the current row; without a current row the dialog stays open.
    void accept() override;

    // Applies the filter text with the current kind. A change of kind alone does not
    // filter again; it takes effect with the next change of the text.
    void changeFilter();

private:
    Ui_ChoiceRuleDialog *ui;
    QList<Rule> candidates;
    Rule selected;
    TableModel<Rule, RulesAdapter> *model;
    QSortFilterProxyModel *proxy;
};
