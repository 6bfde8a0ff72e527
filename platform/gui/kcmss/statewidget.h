// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "kcmzs.h"

#include <QWidget>

class KBusyIndicatorWidget;
class QLabel;

namespace KCMZS {

// The busy indicator of the frame: a spinning indicator with a caption while the module
// works, nothing at all while it is idle.
class StateWidget : public QWidget
{
    Q_OBJECT

public:
    explicit StateWidget(QWidget *parent = nullptr);

    State state() const;
    // Any state but IdleState shows the indicator; IdleState is resetState().
    void waitState(State state);
    void resetState();

private:
    KBusyIndicatorWidget *m_indicator;
    QLabel *m_caption;
    State m_state = IdleState;
};

} // namespace KCMZS
