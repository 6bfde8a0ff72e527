// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "editorfields.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTextDocument>
#include <QTextEdit>

namespace EditorFields {

// Limits typed names with a validator, reads a QTextEdit as text with ordinary newlines, and maps
// empty text or lists to a null QVariant.
QValidator *createNameValidator(QObject *parent)
{
    // The validator matches the whole input, so the pattern needs no anchors. Empty input counts
    // as intermediate and can stand in the field; requiredValue() turns it into null.
    static const QRegularExpression pattern(QStringLiteral("[A-Za-z*][-A-Za-z0-9_*]*"));
    return new QRegularExpressionValidator(pattern, parent);
}

QString plainText(const QTextEdit *edit)
{
    QString text = edit->document()->toRawText();
    // The document separates blocks and soft lines with its own characters.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

QVariant requiredValue(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QVariant requiredValue(const QStringList &list)
{
    return list.isEmpty() ? QVariant() : QVariant(list);
}

} // namespace EditorFields
