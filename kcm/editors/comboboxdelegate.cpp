// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "comboboxdelegate.h"

#include "devicerules_kcm_editors_debug.h"
#include "expression.h"

#include <QApplication>
#include <QComboBox>
#include <QMetaEnum>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>

// Edits an enum value through a combo box whose row number is the stored value in both directions.
// createEditor() fills the box from choices(), setEditorData() selects the row given by the edit
// role, and a change by the user runs afterEditorChange(), upon which the view has setModelData()
// write the row back. Painting needs no editor: it draws the display role's text in the style's
// combo box.
ComboBoxDelegate::ComboBoxDelegate(DataType type, QObject *parent)
    : AbstractDelegate(parent)
    , dataType(type)
{
}

QStringList ComboBoxDelegate::choices() const
{
    QStringList texts;
    if (dataType == ExpressionType) {
        const QMetaEnum types = QMetaEnum::fromType<Expression::ExpressionType>();
        // The key's position is cast to the enum, which holds only while the values run from 0
        // without gaps: the third key must have the value 2. The operators below rely on the same.
        for (int i = 0; i < types.keyCount(); ++i) {
            texts << Expression::recordTypeName(static_cast<Expression::ExpressionType>(i));
        }
    } else if (dataType == OperatorType) {
        const QMetaEnum operators = QMetaEnum::fromType<Expression::OperatorType>();
        for (int i = 0; i < operators.keyCount(); ++i) {
            texts << Expression::recordOperatorName(static_cast<Expression::OperatorType>(i));
        }
    }
    return texts;
}

QWidget *ComboBoxDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(option)
    Q_UNUSED(index)
    auto *combo = new QComboBox(parent);
    {
        // Adding the first item moves the current row from -1 to 0, which must not count as a
        // choice.
        const QSignalBlocker blocker(combo);
        combo->addItems(choices());
    }
    connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this, &AbstractDelegate::afterEditorChange);
    openPopup = true;
    return combo;
}

void ComboBoxDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *combo = qobject_cast<QComboBox *>(editor);
    if (!index.isValid() || !combo) {
        qCWarning(DEVICERULES_KCM_EDITORS) << "Error in ComboBoxDelegate";
        return;
    }
    {
        // Filling the editor must not commit.
        const QSignalBlocker blocker(combo);
        // A value that is not a number reads as 0 and selects the first choice; -1 leaves nothing
        // selected.
        combo->setCurrentIndex(index.data(Qt::EditRole).toInt());
    }
    if (openPopup) {
        openPopup = false;
        // Opened after the row is set, so the list comes up at the stored choice.
        combo->showPopup();
    }
}

void ComboBoxDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *combo = qobject_cast<QComboBox *>(editor);
    if (!combo) {
        qCWarning(DEVICERULES_KCM_EDITORS) << "ComboBox not created";
        return;
    }
    if (index.isValid()) {
        model->setData(index, combo->currentIndex(), Qt::EditRole);
    }
}

void ComboBoxDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);

    QStyleOptionComboBox box;
    box.rect = cell.rect;
    box.state = cell.state;
    box.direction = cell.direction;
    box.palette = cell.palette;
    box.fontMetrics = cell.fontMetrics;
    // The model has to give the text under the display role, beside the number under the edit
    // role.
    box.currentText = index.data(Qt::DisplayRole).toString();

    // The button takes the cell's background, or the highlight of a selected row.
    const QPalette::ColorGroup group = cell.state.testFlag(QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    const QPalette::ColorRole role = cell.state.testFlag(QStyle::State_Selected) ? QPalette::Highlight : QPalette::Base;
    box.palette.setBrush(QPalette::Active, QPalette::Button, cell.palette.brush(group, role));

    QStyle *style = QApplication::style();
    // The frame goes first, because the label is drawn on top of it.
    style->drawComplexControl(QStyle::CC_ComboBox, &box, painter);
    style->drawControl(QStyle::CE_ComboBoxLabel, &box, painter);
}
