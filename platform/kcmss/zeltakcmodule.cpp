// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "zeltakcmodule.h"

#include "messagesmanager.h"
#include "statewidget.h"

#include <QBoxLayout>
#include <QResizeEvent>

namespace KCMZS {

// Frames a settings module with a header for messages and the busy indicator, and turns the host's
// load() and save() into access() and change(). A state posted with a message reaches the
// indicator through the connection made here. The header starts as a plain child widget; loading,
// showing and resizing each try to place it in the module's layout, which may not exist before
// access() has run.
ZeltaKCModule::ZeltaKCModule(const QString &name, QWidget *parent, const QVariantList &args)
    : KCModule(parent, args)
    , m_name(name)
    , m_header(new QWidget(this))
    , m_messages(new MessagesManager(m_header))
    , m_state(new StateWidget(m_header))
{
    m_header->setObjectName(QStringLiteral("frameHeader"));
    auto *layout = new QVBoxLayout(m_header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_messages);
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
    // Each dimension grows on its own: a hint of 900 by 400 becomes 900 by 620.
    return KCModule::sizeHint().expandedTo(QSize(820, 620));
}

void ZeltaKCModule::load()
{
    // Runs first because it may create the layout that placeFrameWidgets() looks for, and
    // isValid() must stay false until it has returned.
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
}

void ZeltaKCModule::showEvent(QShowEvent *event)
{
    placeFrameWidgets();
    KCModule::showEvent(event);
}

void ZeltaKCModule::placeFrameWidgets()
{
    auto *box = qobject_cast<QBoxLayout *>(layout());
    // The cast is null both without a layout and with one that is not a box, such as a grid;
    // either way the header floats.
    if (box) {
        // The index is -1 only while the header is not in the layout, so repeated resizes do not
        // insert it again.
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
