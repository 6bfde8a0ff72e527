// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "expression.h"
#include "expressionadapter.h"
#include "tablemodel.h"

#include <QList>
#include <QStringList>
#include <QWidget>

class Ui_ExpressionsWidget;

// Edits the match expressions of one device or rule: an editable table and the buttons to
// import a connected device's properties, copy one expression, add, remove and remove all.
class ExpressionsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ExpressionsWidget(QWidget *parent = nullptr);
    ~ExpressionsWidget() override;

    // Shows a fresh table over a copy of the list; the table shown before is dropped.
    void setExpressions(const QList<Expression> &expressions);
    // The text form of every row, or an empty list as soon as one row is empty or lacks
    // the key its type needs: a list that is sent is always complete.
    QStringList expressionsStringList() const;
    // Takes Ctrl+N (add) and Delete (remove, while the table has the focus).
    void addShortcuts();

    void onAdd();
    void onRemove();
    void onClear();
    void onCopy();
    // Adds ENV{name}=="value" for every property ticked in the connected-device chooser.
    void onImport();

Q_SIGNALS:
    void dataChanged();

private:
    void updateRowButtons();

    Ui_ExpressionsWidget *ui;
    TableModel<Expression, ExpressionAdapter> *expressionsModel = nullptr;
};
