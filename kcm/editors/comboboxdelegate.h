// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "abstractdelegate.h"

#include <QStringList>

// Draws a cell as a combo box at all times and edits it with one that opens its list at
// once. The combo box row of a choice is its enum value, which the model's edit role carries.
class ComboBoxDelegate : public AbstractDelegate
{
    Q_OBJECT

public:
    enum DataType {
        ExpressionType = 0, // the expression types, shown by their record names
        OperatorType = 1, // the two operators
    };

    explicit ComboBoxDelegate(DataType type, QObject *parent = nullptr);

    // The texts of the choices, in the order of their enum values (the combo box rows).
    QStringList choices() const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    // Set by createEditor, cleared by the first filling: the list opens by itself once per
    // editor, not again when the committed value comes back into the open editor.
    mutable bool openPopup = false;
    const DataType dataType;
};
