// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "choiceruledialog.h"

#include "ui_choiceruledialog.h"
#include "utils.h"

#include <KLocalizedString>

#include <QHeaderView>
#include <QPushButton>
#include <QSortFilterProxyModel>

// Shows the candidate rules in a table behind a filter proxy and keeps the chosen one for
// selectRule(). The filter only hides rows, so the view's rows are proxy rows, and accept() has to
// map the current one back before it reads the rule. The choice is stored before the dialog
// closes, ready for the caller after exec().
ChoiceRuleDialog::ChoiceRuleDialog(const QList<Rule> &rules, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_ChoiceRuleDialog)
    , candidates(rules)
{
    qRegisterMetaType<ChoiceRuleDialog::FilterType>("ChoiceRuleDialog::FilterType");

    ui->setupUi(this);
    setWindowTitle(i18nd(Utils::TranslationDomain, "Choice rule"));

    // The kind travels as item data, so changeFilter() depends neither on the translated text nor
    // on the row.
    ui->comboFilterType->addItem(i18nd(Utils::TranslationDomain, "Wildcard"), QVariant::fromValue(Wildcard));
    ui->comboFilterType->addItem(i18nd(Utils::TranslationDomain, "RegExp"), QVariant::fromValue(RegExp));
    ui->comboFilterType->addItem(i18nd(Utils::TranslationDomain, "Fixed string"), QVariant::fromValue(FixedString));
    ui->comboFilterType->setCurrentIndex(0);

    QPushButton *ok = ui->buttonBox->button(QDialogButtonBox::Ok);
    ok->setEnabled(false);

    model = new TableModel<Rule, RulesAdapter>(candidates, this);
    // The filter text is matched against column 0, the proxy's default key column.
    proxy = new QSortFilterProxyModel(this);
    proxy->setSourceModel(model);
    ui->treeView->setModel(proxy);
    ui->treeView->header()->setStretchLastSection(true);

    // OK stays enabled once a row was clicked; accept() checks for a current row itself.
    connect(ui->treeView, &QAbstractItemView::clicked, ok, [ok] { ok->setEnabled(true); });
    // The form makes no connections of its own, so each button acts exactly once.
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &ChoiceRuleDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &ChoiceRuleDialog::reject);
    connect(ui->editFilter, &QLineEdit::textChanged, this, &ChoiceRuleDialog::changeFilter);
}

ChoiceRuleDialog::~ChoiceRuleDialog()
{
    delete ui;
}

Rule ChoiceRuleDialog::selectRule() const
{
    return selected;
}

void ChoiceRuleDialog::accept()
{
    const QModelIndex current = ui->treeView->currentIndex();
    // The filter can hide all rows after OK was enabled, which leaves no current row.
    if (!current.isValid()) {
        return;
    }
    // With rules A, B and C filtered down to C, proxy row 0 maps to source row 2.
    const QModelIndex source = proxy->mapToSource(current);
    if (!source.isValid() || source.row() >= candidates.size()) {
        return;
    }
    selected = model->items().at(source.row());
    QDialog::accept();
}

void ChoiceRuleDialog::changeFilter()
{
    // An empty text lets all rows through again, whatever the kind.
    const QString text = ui->editFilter->text();
    switch (ui->comboFilterType->currentData().value<FilterType>()) {
    case Wildcard:
        proxy->setFilterWildcard(text);
        break;
    case RegExp:
        proxy->setFilterRegularExpression(text);
        break;
    default:
        proxy->setFilterFixedString(text);
        break;
    }
}
