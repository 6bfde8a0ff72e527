// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "zeltakcmodule.h"

#include "messagesmanager.h"
#include "statewidget.h"

#include <KMessageWidget>

#include <QBoxLayout>
#include <QEvent>
#include <QResizeEvent>
#include <QScrollArea>

namespace KCMZS {

ZeltaKCModule::ZeltaKCModule(const QString &name, QWidget *parent, const QVariantList &args)
    : KCModule(parent, args)
    , m_name(name)
    , m_header(new QWidget(this))
    , m_messagesArea(new QScrollArea(m_header))
    , m_messages(new MessagesManager)
    , m_state(new StateWidget(m_header))
{
    m_header->setObjectName(QStringLiteral("frameHeader"));
    // As high as the messages and the indicator ask; the module's form takes the rest.
    m_header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_messagesArea->setObjectName(QStringLiteral("messagesArea"));
    m_messagesArea->setFrameShape(QFrame::NoFrame);
    m_messagesArea->setWidgetResizable(true);
    m_messagesArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_messagesArea->setWidget(m_messages);
    m_messagesArea->setVisible(false);
    m_messages->installEventFilter(this);
    auto *layout = new QVBoxLayout(m_header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_messagesArea);
    layout->addWidget(m_state);
    connect(m_messages, &MessagesManager::stateRequested, m_state, &StateWidget::waitState);
    // No defaults to restore and no handbook: Apply and Reset only.
    setButtons(Apply);
}

ZeltaKCModule::~ZeltaKCModule() = default;

QString ZeltaKCModule::moduleName() const
{
    return m_name;
}

MessagesManager *ZeltaKCModule::messagesManager() const
{
    return m_messages;
}

StateWidget *ZeltaKCModule::stateWidget() const
{
    return m_state;
}

QAbstractButton *ZeltaKCModule::backButton() const
{
    return nullptr;
}

QSize ZeltaKCModule::sizeHint() const
{
    return KCModule::sizeHint().expandedTo(QSize(820, 620));
}

void ZeltaKCModule::load()
{
    access();
    m_accessed = true;
    placeFrameWidgets();
}

void ZeltaKCModule::save()
{
    change();
}

bool ZeltaKCModule::isValid() const
{
    return m_accessed;
}

void ZeltaKCModule::resizeEvent(QResizeEvent *event)
{
    KCModule::resizeEvent(event);
    placeFrameWidgets();
    fitMessagesArea();
}

bool ZeltaKCModule::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_messages) {
        switch (event->type()) {
        case QEvent::LayoutRequest:
        case QEvent::Show:
        case QEvent::Hide:
            // After the manager's own layout has handled the change.
            QMetaObject::invokeMethod(this, &ZeltaKCModule::fitMessagesArea, Qt::QueuedConnection);
            break;
        default:
            break;
        }
    }
    return KCModule::eventFilter(watched, event);
}

void ZeltaKCModule::fitMessagesArea()
{
    const bool shown = !m_messages->isHidden();
    m_messagesArea->setVisible(shown);
    if (!shown) {
        return;
    }
    const int width = m_messagesArea->width() > 0 ? m_messagesArea->width() : this->width();
    // A shown KMessageWidget answers heightForWidth() for its current width, which can be
    // less than its layout asks for; the larger of the two is what it needs.
    const int needed = qMax(m_messages->hasHeightForWidth() ? m_messages->heightForWidth(width) : 0, m_messages->sizeHint().height());
    // What the rest of the module needs at least; the messages get what is left, and at
    // least the first message's height, so that there is always something to scroll.
    int available = height();
    if (QLayout *box = layout()) {
        available -= box->minimumSize().height() - m_header->minimumSizeHint().height();
    }
    const QList<KMessageWidget *> shownMessages = m_messages->messages();
    const int first = shownMessages.isEmpty() ? 0 : qMax(shownMessages.first()->heightForWidth(width), shownMessages.first()->sizeHint().height());
    const int height = qMax(qMin(needed, available), qMin(needed, first));
    if (m_messagesArea->height() != height || m_messagesArea->minimumHeight() != height) {
        m_messagesArea->setFixedHeight(height);
    }
}

void ZeltaKCModule::showEvent(QShowEvent *event)
{
    placeFrameWidgets();
    KCModule::showEvent(event);
}

void ZeltaKCModule::placeFrameWidgets()
{
    auto *box = qobject_cast<QBoxLayout *>(layout());
    if (box) {
        if (box->indexOf(m_header) < 0) {
            box->insertWidget(0, m_header);
        }
        return;
    }
    // No layout of the module's yet: the header floats over the top edge.
    m_header->setGeometry(0, 0, width(), m_header->sizeHint().height());
    m_header->raise();
}

} // namespace KCMZS
