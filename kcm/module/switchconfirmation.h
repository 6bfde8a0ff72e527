// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QVariantMap>

class QWidget;

// A switch made on the root side with a window for its confirmation (device control on, or
// unlisted devices kept out): asks the user in SwitchConfirmDialog with the time that is
// left, and sends the confirmation on Keep, the revert otherwise. The root side undoes the
// switch at its deadline by itself: whatever happens here (a frozen desktop, a lost request),
// an unconfirmed switch does not stay.
class SwitchConfirmation
{
public:
    enum class Switch {
        DeviceControl,
        UnlistedDevices,
    };

    struct Outcome
    {
        enum Result {
            Kept,
            Reverted, // Revert, the dialog closed or its countdown run out
            TooLate, // Keep came after the deadline: the root side had undone the switch
            Failed, // the confirmation or revert could not be sent; the deadline still undoes
        };
        Result result = Failed;
        // Translated, for the message area; empty for Kept.
        QString message;
        QString details;
    };

    // Counts secondsLeft down (secondsLeft() of the switch's reply).
    static Outcome ask(Switch which, int secondsLeft, QWidget *parent);

    // The whole seconds the countdown starts from, so that it ends before the root side's
    // deadline: what the helper says is left of the window, or, from a helper that does not
    // say, the window less the time since switched, started before the request was sent.
    static int secondsLeft(const QVariantMap &reply, const QElapsedTimer &switched);

    SwitchConfirmation() = delete;
};
