// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "expression.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class QLabel;
class QLineEdit;
class QObject;
class QTextEdit;
class QValidator;

// What the device and the rule editor share in their fields.
namespace EditorFields {

// Device and rule names: a Latin letter or "*" first, then Latin letters, digits, "-", "_"
// or "*". Typing that would leave the pattern is refused.
QValidator *createNameValidator(QObject *parent);

// A line below the name field, hidden until the validator first drops a typed character:
// then it says which characters a name may hold, so that nothing vanishes unexplained.
QLabel *createNameHint(QLineEdit *nameEdit);

// The text exactly as typed or set, markup-like text and non-breaking spaces included
// (QTextEdit::toPlainText would turn the latter into plain spaces).
QString plainText(const QTextEdit *edit);

// A required value as the module expects it: the null value, which makes it refuse to send,
// when the text or list is empty.
QVariant requiredValue(const QString &text);
QVariant requiredValue(const QStringList &list);

// The expressions of their text forms (ExpressionsWidget::expressionsStringList()), for the
// record as edited; empty for an empty list, which holds an unusable row.
QList<Expression> parsedExpressions(const QStringList &texts);

} // namespace EditorFields
