// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "messagesmanager.h"

#include "utils.h"

#include <KLocalizedString>
#include <KMessageWidget>

#include <QAction>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace KCMZS {

namespace {
const char IdProperty[] = "messageId";

KMessageWidget::MessageType widgetType(MessageType type)
{
    switch (type) {
    case PositiveMessage:
        return KMessageWidget::Positive;
    case WarningMessage:
        return KMessageWidget::Warning;
    case ErrorMessage:
        return KMessageWidget::Error;
    case InformationMessage:
        break;
    }
    return KMessageWidget::Information;
}
} // namespace

MessagesManager::MessagesManager(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("messagesManager"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    setVisible(false);
}

void MessagesManager::newMessage(const QString &text, MessageType type, const QString &details, State state)
{
    addMessage(QString(), text, type, details);
    if (state != IdleState) {
        Q_EMIT stateRequested(state);
    }
}

void MessagesManager::newMessageById(const QString &id, const QString &text, MessageType type, const QString &details, State state)
{
    clearMessages(id);
    addMessage(id, text, type, details);
    if (state != IdleState) {
        Q_EMIT stateRequested(state);
    }
}

void MessagesManager::clearMessages(const QString &id)
{
    const QList<KMessageWidget *> shown = messages();
    for (KMessageWidget *message : shown) {
        if (message->property(IdProperty).toString() == id) {
            removeMessage(message);
        }
    }
}

void MessagesManager::clearAllMessages()
{
    const QList<KMessageWidget *> shown = messages();
    for (KMessageWidget *message : shown) {
        removeMessage(message);
    }
}

QList<KMessageWidget *> MessagesManager::messages() const
{
    QList<KMessageWidget *> result;
    for (const QPointer<KMessageWidget> &message : m_messages) {
        if (message) {
            result.append(message);
        }
    }
    return result;
}

KMessageWidget *MessagesManager::addMessage(const QString &id, const QString &text, MessageType type, const QString &details)
{
    if (id.isEmpty()) {
        QList<KMessageWidget *> anonymous;
        for (KMessageWidget *message : messages()) {
            if (message->property(IdProperty).toString().isEmpty()) {
                anonymous.append(message);
            }
        }
        for (int i = 0; i <= anonymous.size() - MaximumMessages; ++i) {
            removeMessage(anonymous.at(i));
        }
    }

    auto *message = new KMessageWidget(this);
    message->setObjectName(id.isEmpty() ? QStringLiteral("message") : id);
    message->setProperty(IdProperty, id);
    message->setMessageType(widgetType(type));
    message->setWordWrap(true);
    // Names from the database reach these texts; they must never be read as markup.
    // KMessageWidget offers no text format of its own here, its label guesses otherwise.
    const QList<QLabel *> labels = message->findChildren<QLabel *>();
    for (QLabel *label : labels) {
        label->setTextFormat(Qt::PlainText);
    }
    message->setCloseButtonVisible(true);
    message->setText(text);

    if (!details.isEmpty()) {
        auto *toggle = new QAction(QIcon::fromTheme(QStringLiteral("view-list-details")), i18nd(Utils::TranslationDomain, "Details"), message);
        toggle->setObjectName(QStringLiteral("actionDetails"));
        toggle->setCheckable(true);
        connect(toggle, &QAction::toggled, message, [message, toggle, text, details](bool shown) {
            message->setText(shown ? text + QLatin1String("\n\n") + details : text);
            toggle->setText(shown ? i18nd(Utils::TranslationDomain, "Hide details") : i18nd(Utils::TranslationDomain, "Details"));
            // A shown KMessageWidget keeps the fixed height of the text it was shown with;
            // without this the details would be cut off below the first line.
            message->setMinimumHeight(0);
            message->setMaximumHeight(QWIDGETSIZE_MAX);
            message->updateGeometry();
        });
        message->addAction(toggle);
    }

    // A message closed by the user goes away for good.
    connect(message, &KMessageWidget::hideAnimationFinished, this, [this, message] { removeMessage(message); });

    m_layout->addWidget(message);
    m_messages.append(message);
    setVisible(true);
    message->show();
    return message;
}

void MessagesManager::removeMessage(KMessageWidget *message)
{
    m_messages.removeAll(message);
    m_layout->removeWidget(message);
    message->hide();
    message->deleteLater();
    if (messages().isEmpty()) {
        setVisible(false);
    }
}

} // namespace KCMZS
