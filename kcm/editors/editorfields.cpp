// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "editorfields.h"

#include "utils.h"

#include <KLocalizedString>

#include <QLabel>
#include <QLineEdit>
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

QLabel *createNameHint(QLineEdit *nameEdit)
{
    auto *hint = new QLabel(
        i18nd(Utils::TranslationDomain, "A name starts with a Latin letter or \"*\" and holds only Latin letters, digits, \"-\", \"_\" and \"*\"."),
        nameEdit->parentWidget());
    hint->setObjectName(QStringLiteral("labelNameHint"));
    hint->setWordWrap(true);
    hint->setTextFormat(Qt::PlainText);
    hint->hide();
    QObject::connect(nameEdit, &QLineEdit::inputRejected, hint, &QWidget::show);
    return hint;
}

QString plainText(const QTextEdit *edit)
{
    QString text = edit->document()->toRawText();
    // The document separates blocks and soft lines with its own characters, and marks where
    // a frame (a table of pasted rich text, say) begins and ends with two noncharacters.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QChar(0xfdd0), QLatin1Char('\n'));
    text.replace(QChar(0xfdd1), QLatin1Char('\n'));
    // An image pasted with the text has no plain form.
    text.remove(QChar::ObjectReplacementCharacter);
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

QList<Expression> EditorFields::parsedExpressions(const QStringList &texts)
{
    QList<Expression> expressions;
    for (const QString &text : texts) {
        Expression expression;
        if (Expression::fromString(text, expression)) {
            expressions.append(expression);
        }
    }
    return expressions;
}
