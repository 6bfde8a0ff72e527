// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "abstractdelegate.h"

#include <QWidget>

// Commits an editor's value on its change signal instead of when it closes. sender() names the
// editor, so a direct call of afterEditorChange() outside a signal commits nothing.
AbstractDelegate::AbstractDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void AbstractDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(index)
    editor->setGeometry(option.rect);
}

void AbstractDelegate::afterEditorChange()
{
    if (auto *editor = qobject_cast<QWidget *>(sender())) {
        Q_EMIT commitData(editor);
    }
}
