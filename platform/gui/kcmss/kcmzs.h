// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

// Values shared by the frame's message area and its busy indicator.
namespace KCMZS {

// The kind of a message, which chooses its colour and icon.
enum MessageType {
    PositiveMessage = 0,
    InformationMessage = 1,
    WarningMessage = 2,
    ErrorMessage = 3,
};

// What the module is doing. Idle shows nothing; every other state shows the busy
// indicator with its own caption.
enum State {
    IdleState = 0,
    LoadingState = 1,
    CheckingState = 2,
    ApplyingState = 3,
};

} // namespace KCMZS
