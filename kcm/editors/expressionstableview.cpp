// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "expressionstableview.h"

#include "comboboxdelegate.h"
#include "ui_expressionstableview.h"

#include <QEvent>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionComboBox>

ExpressionsTableView::ExpressionsTableView(QWidget *parent)
    : QTableView(parent)
    , ui(new Ui_ExpressionsTableView)
{
    ui->setupUi(this);
    typeDelegate = new ComboBoxDelegate(ComboBoxDelegate::ExpressionType, this);
    setItemDelegateForColumn(0, typeDelegate);
    operatorDelegate = new ComboBoxDelegate(ComboBoxDelegate::OperatorType, this);
    setItemDelegateForColumn(2, operatorDelegate);
}

ExpressionsTableView::~ExpressionsTableView()
{
    delete ui;
}

void ExpressionsTableView::fitChoiceColumns()
{
    const auto widest = [this](const QStringList &texts) {
        int width = 0;
        for (const QString &text : texts) {
            width = qMax(width, fontMetrics().horizontalAdvance(text));
        }
        QStyleOptionComboBox option;
        option.initFrom(this);
        return style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(width, fontMetrics().height()), this).width();
    };
    // The header's own title may be the wider of the two.
    setColumnWidth(0, qMax(widest(typeDelegate->choices()), horizontalHeader()->sectionSizeHint(0)));
    setColumnWidth(2, qMax(widest(operatorDelegate->choices()), horizontalHeader()->sectionSizeHint(2)));
}

bool ExpressionsTableView::edit(const QModelIndex &index, QAbstractItemView::EditTrigger trigger, QEvent *event)
{
    // A choice cell opens on the release of a single click. The double click that may
    // follow must not start a second editor over the open list.
    if (qobject_cast<AbstractDelegate *>(itemDelegate(index)) && editTriggers().testFlag(DoubleClicked)) {
        if (trigger == DoubleClicked) {
            return false;
        }
        if ((trigger == NoEditTriggers || trigger == SelectedClicked) && event && event->type() == QEvent::MouseButtonRelease) {
            QAbstractItemView::edit(index);
            return false;
        }
    }
    return QTableView::edit(index, trigger, event);
}
