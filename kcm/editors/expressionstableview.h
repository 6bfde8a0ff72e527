// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QTableView>

class ComboBoxDelegate;
class Ui_ExpressionsTableView;

// The table of match expressions. Type and operator cells are chosen from fixed lists and
// open their list on a single click; key and value cells edit as usual.
class ExpressionsTableView : public QTableView
{
    Q_OBJECT

public:
    explicit ExpressionsTableView(QWidget *parent = nullptr);
    ~ExpressionsTableView() override;

    // Widens the type and operator columns so that the longest choice shows whole in its
    // combo box. Called once a model is set.
    void fitChoiceColumns();

protected:
    bool edit(const QModelIndex &index, QAbstractItemView::EditTrigger trigger, QEvent *event) override;

private:
    Ui_ExpressionsTableView *ui;
    ComboBoxDelegate *typeDelegate;
    ComboBoxDelegate *operatorDelegate;
};
