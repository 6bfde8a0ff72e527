// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "kcmzs.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class KMessageWidget;
class QVBoxLayout;

namespace KCMZS {

// The message area at the top of the module: one closable KMessageWidget per message,
// newest at the bottom. Texts are always shown as plain text, because they carry names
// from the database. Details stay behind a "Details" action of the message.
class MessagesManager : public QWidget
{
    Q_OBJECT

public:
    explicit MessagesManager(QWidget *parent = nullptr);

    // A state other than IdleState is also shown by the frame's busy indicator.
    void newMessage(const QString &text, MessageType type, const QString &details = QString(), State state = IdleState);
    // Replaces whatever was posted under the same id before.
    void newMessageById(const QString &id, const QString &text, MessageType type, const QString &details = QString(), State state = IdleState);
    void clearMessages(const QString &id);
    void clearAllMessages();

    // The messages shown now, oldest first.
    QList<KMessageWidget *> messages() const;

    // Without an id the oldest messages give way beyond this number, so that repeated
    // failures cannot push the module's page out of the window.
    static constexpr int MaximumMessages = 6;

Q_SIGNALS:
    void stateRequested(KCMZS::State state);

private:
    KMessageWidget *addMessage(const QString &id, const QString &text, MessageType type, const QString &details);
    void removeMessage(KMessageWidget *message);

    QVBoxLayout *m_layout;
    QList<QPointer<KMessageWidget>> m_messages;
};

} // namespace KCMZS
