// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "statewidget.h"

#include "utils.h"

#include <KBusyIndicatorWidget>
#include <KLocalizedString>

#include <QHBoxLayout>
#include <QLabel>

namespace KCMZS {

StateWidget::StateWidget(QWidget *parent)
    : QWidget(parent)
    , m_indicator(new KBusyIndicatorWidget(this))
    , m_caption(new QLabel(this))
{
    setObjectName(QStringLiteral("stateWidget"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_indicator);
    layout->addWidget(m_caption, 1);
    m_indicator->setObjectName(QStringLiteral("busyIndicator"));
    m_caption->setObjectName(QStringLiteral("labelState"));
    setVisible(false);
}

State StateWidget::state() const
{
    return m_state;
}

void StateWidget::waitState(State state)
{
    if (state == IdleState) {
        resetState();
        return;
    }
    m_state = state;
    switch (state) {
    case LoadingState:
        m_caption->setText(i18nd(Utils::TranslationDomain, "Loading…"));
        break;
    case CheckingState:
        m_caption->setText(i18nd(Utils::TranslationDomain, "Checking…"));
        break;
    default:
        m_caption->setText(i18nd(Utils::TranslationDomain, "Applying changes…"));
        break;
    }
    setVisible(true);
}

void StateWidget::resetState()
{
    m_state = IdleState;
    m_caption->clear();
    setVisible(false);
}

} // namespace KCMZS
