// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QStyledItemDelegate>

// The base of delegates that write every choice into the model at once, while their
// editor is still open. Views recognise this family by its type.
class AbstractDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit AbstractDelegate(QObject *parent = nullptr);

    // The editor covers exactly the cell.
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Connected to an editor's change signal: asks the view to commit that editor now.
    void afterEditorChange();
};
