// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QDialog>

#include <memory>

class QPushButton;
class QTimer;

namespace Ui {
class SwitchConfirmDialog;
}

// After a switch that can lock the desktop out of its own devices: asks whether to keep it,
// counting the seconds down as display settings do for a new resolution. Keep accepts; Revert,
// closing the dialog and the countdown reaching 0 reject. Revert is the default button, so a
// stray Enter keeps nothing.
class SwitchConfirmDialog : public QDialog
{
    Q_OBJECT

public:
    SwitchConfirmDialog(const QString &question, int seconds, QWidget *parent = nullptr);
    ~SwitchConfirmDialog() override;

    int secondsLeft() const;

    // The countdown ends with the answer.
    void done(int result) override;

private:
    void tick();
    void showCountdown();

    std::unique_ptr<Ui::SwitchConfirmDialog> ui;
    QTimer *m_timer = nullptr;
    int m_secondsLeft = 0;
};
