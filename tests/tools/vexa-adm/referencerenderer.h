// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <vexa/dev.h>
#include <vexa/rule.h>

#include <map>
#include <string>
#include <vector>

// The main rules file, its count of lines and what it left out, as vexa-adm wrote them before
// its lines were built in place in one buffer: a frozen copy of that writer, kept only here,
// so that a large generated database shows the renderer still writes the same bytes.
class ReferenceRenderer
{
public:
    struct Output
    {
        std::string rules;
        int lines = 0;
        std::vector<std::string> skipped;
    };
    static Output render(const std::map<std::string, VEXA::Dev *> &devices, const std::map<std::string, VEXA::Rule *> &rules);

    ReferenceRenderer() = delete;
};
