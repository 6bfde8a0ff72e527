// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <string>

// For tests that mount (as root) in their own process: what tests/privatesystem.sh does for
// the shell tests.
class PrivateNamespace
{
public:
    // Moves the calling thread into a new mount namespace in which every mount is private,
    // so that nothing it mounts reaches the host; in a chroot whose / is not a mount point it
    // also moves the thread into a private copy of that root, keeping the working directory.
    // Call it once, before other threads start. Returns why that was impossible, or nothing.
    static std::string enter();
};
