// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <vexa/dev.h>
#include <vexa/rule.h>

#include <map>
#include <string>

// The main rules file as vexa-adm wrote it before its lines were grouped into runs and the
// marker test moved behind the matches: a frozen copy of that writer, kept only here, so
// that the real udevadm can show that devices get the same from both.
class PreviousRenderer
{
public:
    static std::string render(const std::map<std::string, VEXA::Dev *> &devices, const std::map<std::string, VEXA::Rule *> &rules);

    PreviousRenderer() = delete;
};
