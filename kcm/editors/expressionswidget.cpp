// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "expressionswidget.h"

#include "selectattrdialog.h"
#include "shortcutsmanager.h"
#include "ui_expressionswidget.h"
#include "utils.h"

#include <KLocalizedString>

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QSet>

// Lets the user edit match expressions in a table whose model is the only store of the rows.
// setExpressions() has to supply that model first; until then adding, removing, clearing, copying
// and importing do nothing. Button clicks and shortcuts lead to the same handlers, which work on
// the model, adjust the buttons and emit dataChanged() where the rows count as changed. The owner
// reads the result back through expressionsStringList(), which yields either every row or nothing.
ExpressionsWidget::ExpressionsWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_ExpressionsWidget)
{
    ui->setupUi(this);

    connect(ui->buttonAddExpr, &QPushButton::clicked, this, &ExpressionsWidget::onAdd);
    connect(ui->buttonRemoveExpr, &QPushButton::clicked, this, &ExpressionsWidget::onRemove);
    connect(ui->buttonImportExpr, &QPushButton::clicked, this, &ExpressionsWidget::onImport);
    connect(ui->buttonClearExpr, &QPushButton::clicked, this, &ExpressionsWidget::onClear);
    connect(ui->buttonCopyExpr, &QPushButton::clicked, this, &ExpressionsWidget::onCopy);
    // Made once here rather than per table: a refilled table must not enable the buttons twice.
    connect(ui->tableView, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        ui->buttonRemoveExpr->setEnabled(index.isValid());
        ui->buttonCopyExpr->setEnabled(index.isValid());
    });

    addShortcuts();
}

ExpressionsWidget::~ExpressionsWidget()
{
    delete ui;
}

void ExpressionsWidget::setExpressions(const QList<Expression> &expressions)
{
    auto *previous = expressionsModel;
    expressionsModel = new TableModel<Expression, ExpressionAdapter>(expressions, this);
    expressionsModel->setEditable(true);
    ui->tableView->setModel(expressionsModel);
    delete previous;
    ui->tableView->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    ui->tableView->fitChoiceColumns();

    ui->buttonClearExpr->setEnabled(!expressions.isEmpty());
    // The fresh table has no current row for these two to act on.
    ui->buttonRemoveExpr->setEnabled(false);
    ui->buttonCopyExpr->setEnabled(false);

    // Every edit counts, also while a row has no value yet: the page must not pass for
    // unchanged, or Back would drop the edits without asking. An incomplete row is refused
    // when the request is composed.
    connect(expressionsModel, &QAbstractItemModel::dataChanged, this, &ExpressionsWidget::dataChanged);
}

QStringList ExpressionsWidget::expressionsStringList() const
{
    QStringList result;
    if (!expressionsModel) {
        return result;
    }
    const QList<Expression> rows = expressionsModel->items();
    result.reserve(rows.size());
    for (const Expression &row : rows) {
        const QString text = row.toString();
        // One bad row discards the texts already gathered: with three rows and the second lacking
        // its key, the result is empty, not one text. Callers see the same result as for a table
        // without rows.
        if (text.isEmpty() || !row.keyIsValid()) {
            return {};
        }
        result.append(text);
    }
    return result;
}

void ExpressionsWidget::addShortcuts()
{
    ShortcutsManager *shortcuts = ShortcutsManager::instance();
    shortcuts->clear();
    shortcuts->reg(QKeySequence(Qt::CTRL | Qt::Key_N), this, [this] { onAdd(); });
    // Only from the table: Delete in a line edit elsewhere on the page edits that text.
    shortcuts->reg(QKeySequence(Qt::Key_Delete), this, [this] {
        if (ui->tableView->hasFocus()) {
            onRemove();
        }
    });
}

void ExpressionsWidget::updateRowButtons()
{
    // Without a model or rows all three buttons go off; otherwise they stay on after a removal,
    // and onRemove() still checks that there is a current row.
    const bool rowsLeft = expressionsModel && expressionsModel->rowCount() > 0;
    ui->buttonRemoveExpr->setEnabled(rowsLeft);
    ui->buttonClearExpr->setEnabled(rowsLeft);
    ui->buttonCopyExpr->setEnabled(rowsLeft);
}

void ExpressionsWidget::onAdd()
{
    if (!expressionsModel) {
        return;
    }
    expressionsModel->addItem(Expression());
    ui->buttonClearExpr->setEnabled(true);
    Q_EMIT dataChanged();
}

void ExpressionsWidget::onRemove()
{
    const QModelIndex current = ui->tableView->currentIndex();
    if (!expressionsModel || !current.isValid()) {
        return;
    }
    expressionsModel->deleteItem(current.row());
    updateRowButtons();
    Q_EMIT dataChanged();
}

void ExpressionsWidget::onClear()
{
    if (!expressionsModel) {
        return;
    }
    expressionsModel->clearItems();
    ui->buttonClearExpr->setEnabled(false);
    Q_EMIT dataChanged();
}

void ExpressionsWidget::onCopy()
{
    if (!ui->tableView->currentIndex().isValid()) {
        return;
    }
    const QModelIndexList selected = ui->tableView->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) {
        return;
    }
    const QStringList texts = expressionsStringList();
    // With an unfinished row there is no list to choose from.
    if (texts.isEmpty()) {
        return;
    }
    bool accepted = false;
    // The list has exactly one text per table row here, so the selected row number is also the
    // index of the preselected entry: row 2 preselects the third text. Skipping rows in
    // expressionsStringList() would shift this.
    const QString text = QInputDialog::getItem(this,
        i18nd(Utils::TranslationDomain, "Copy expressions"),
        i18nd(Utils::TranslationDomain, "Choose expression to copy:"),
        texts,
        selected.first().row(),
        false,
        &accepted);
    // A cancelled choice copies nothing (the dialog would hand back the preselected entry).
    if (accepted && !text.isEmpty()) {
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    }
}

void ExpressionsWidget::onImport()
{
    if (!expressionsModel) {
        return;
    }
    SelectAttrDialog dialog(this);
    dialog.setWindowTitle(i18nd(Utils::TranslationDomain, "Adding device"));
    dialog.setCheckable(true);
    dialog.setDefaultCheckedProperties(QSet<QString>{QStringLiteral("ID_SERIAL")});
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const QList<QPair<QString, QString>> properties = dialog.checkedPropertiesString();
    for (const QPair<QString, QString> &property : properties) {
        Expression expression;
        expression.setType(Expression::ExpressionType::Env);
        expression.setOperatorType(Expression::OperatorType::EqualOperatorType);
        expression.setKey(property.first);
        // The quotes become part of the stored value: a property value of disk1 is kept as seven
        // characters. Only the template is scanned for %1, so a percent sign in the property stays
        // as it is.
        expression.setValue(QStringLiteral("\"%1\"").arg(property.second));
        expressionsModel->addItem(expression);
    }
    ui->buttonClearExpr->setEnabled(true);
    // Emitted once for the whole import, whereas onAdd() stays silent because its blank row has no
    // value yet.
    Q_EMIT dataChanged();
}
