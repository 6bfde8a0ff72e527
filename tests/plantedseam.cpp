// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

// A program with a seam that hides its nature in its name: nothing here says "testing", yet
// it writes a hook. The seam check must find it (tests/CMakeLists.txt).

#include <quoradmin/mode.h>
#include <quoradmin/mode_p.h>

#include <cstdio>
#include <string>

void useSettingsFrom(const std::string &path)
{
    QuorAdmin::Internal::modeFileOverride().set(path);
}

int main(int argc, char **argv)
{
    if (argc > 1) {
        useSettingsFrom(argv[1]);
    }
    std::printf("%d\n", QuorAdmin::Mode::getCurrentMode());
    return 0;
}
