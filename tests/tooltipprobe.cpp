// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "tooltipprobe.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QPixmap>
#include <QTextDocument>
#include <QToolTip>

QLabel *ToolTipProbe::show(QAbstractItemView *view, const QModelIndex &index)
{
    QToolTip::hideText();
    view->scrollTo(index);
    const QPoint position = view->visualRect(index).center();
    QHelpEvent event(QEvent::ToolTip, position, view->viewport()->mapToGlobal(position));
    QApplication::sendEvent(view->viewport(), &event);
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->inherits("QTipLabel") && window->isVisible()) {
            return qobject_cast<QLabel *>(window);
        }
    }
    return nullptr;
}

QString ToolTipProbe::rendered(const QLabel *label)
{
    const QString text = label->text();
    const bool rich = label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich) {
        return text;
    }
    QTextDocument document;
    document.setDefaultFont(label->font());
    document.setHtml(text);
    return document.toPlainText();
}

bool ToolTipProbe::oneLineHigh(const QLabel *label)
{
    return label->sizeHint().height() < 2 * label->fontMetrics().lineSpacing();
}

void ToolTipProbe::saveShot(QWidget *window, const QString &name)
{
    const QString directory = qEnvironmentVariable("DEVICERULES_SCREENSHOT_DIR");
    if (!directory.isEmpty() && QDir().mkpath(directory)) {
        window->grab().save(QDir(directory).filePath(name + QStringLiteral(".png")));
    }
}
