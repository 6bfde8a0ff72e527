// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QList>
#include <QMimeData>
#include <QSignalSpy>
#include <QString>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// Runs answer on the next modal window that opens, from inside its own event loop, so that
// a test can drive a dialog that the code under test runs with exec(). The answer must
// close the window. Gives up after a few seconds, so a dialog that never opens cannot
// hang the test; answered() then stays false.
class ModalAnswer
{
public:
    explicit ModalAnswer(std::function<void(QWidget *)> answer)
        : m_answer(std::move(answer))
        , m_timer(std::make_unique<QTimer>())
    {
        m_timer->setInterval(10);
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal && modal->isVisible()) {
                m_timer->stop();
                m_answered = true;
                m_answer(modal);
            } else if (++m_ticks > 500) {
                m_timer->stop();
            }
        });
        m_timer->start();
    }

    bool answered() const
    {
        return m_answered;
    }

private:
    std::function<void(QWidget *)> m_answer;
    std::unique_ptr<QTimer> m_timer;
    bool m_answered = false;
    int m_ticks = 0;
};

template<typename T>
T *child(const QObject *parent, const char *name)
{
    return parent->findChild<T *>(QString::fromLatin1(name));
}

// The bool argument of every modify(bool) the spy saw, in order.
inline QList<bool> modifications(const QSignalSpy &spy)
{
    QList<bool> result;
    for (const QList<QVariant> &arguments : spy) {
        result << arguments.value(0).toBool();
    }
    return result;
}

// What typing leaves in a name field: the first character must be a Latin letter or "*",
// the rest Latin letters, digits, "-", "_" or "*".
inline void nameTypingRows()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::newRow("digit first") << QStringLiteral("1usb") << QStringLiteral("usb");
    QTest::newRow("hyphen then underscore first") << QStringLiteral("-_usb") << QStringLiteral("usb");
    QTest::newRow("star and the allowed rest") << QStringLiteral("*Usb-2_x*") << QStringLiteral("*Usb-2_x*");
    QTest::newRow("space, dot, slash and quote refused") << QStringLiteral("a b.c/d\"e") << QStringLiteral("abcde");
    QTest::newRow("non-Latin letter refused") << QStringLiteral("\u00e4x") << QStringLiteral("x");
}

// One key press per character, as a keyboard layout with these letters sends them.
// What a browser puts on the clipboard for a copied table cell holding "USB sticks"
// with a non-breaking space: the table as HTML and the same as plain text.
inline const QString PastedDescription = QStringLiteral("USB\u00a0sticks");
inline void pasteRichText(QTextEdit *edit)
{
    auto *mime = new QMimeData;
    mime->setHtml(QStringLiteral("<table><tr><td>USB&nbsp;sticks</td></tr></table>"));
    mime->setText(PastedDescription);
    QGuiApplication::clipboard()->setMimeData(mime);
    edit->setFocus();
    edit->paste();
}

inline const QString NameHint = QStringLiteral("A name starts with a Latin letter or \"*\" and holds only Latin letters, digits, \"-\", \"_\" and \"*\".");

inline void typeInto(QLineEdit *edit, const QString &text)
{
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}
