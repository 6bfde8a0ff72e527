// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <vexa/dev.h>
#include <vexa/rule.h>

#include <map>
#include <sstream>
#include <string>

// Every field of a record in one line, so that tests compare whole records and whole
// databases with one QCOMPARE and show the difference when it fails.
inline std::string dumpList(const std::list<std::string> &values)
{
    std::ostringstream out;
    out << '[';
    for (const std::string &value : values) {
        out << '<' << value << '>';
    }
    out << ']';
    return out.str();
}

inline std::string dumpRecord(const VEXA::Rule &rule)
{
    std::ostringstream out;
    out << "name<" << rule.name() << "> enabled=" << rule.isEnabled() << " description<" << rule.description()
        << "> expressions=" << dumpList(rule.expressions());
    return out.str();
}

inline std::string dumpRecord(const VEXA::Dev &device)
{
    std::ostringstream out;
    out << "name<" << device.name() << "> enabled=" << device.isEnabled() << " description<" << device.description()
        << "> expressions=" << dumpList(device.expressions()) << " user<" << device.user() << "> group<" << device.group() << "> mode=" << device.mode()
        << " lev=" << static_cast<unsigned>(device.lev()) << " cat=" << device.cat() << " succ=" << device.succAudit() << " fail=" << device.failAudit()
        << " rules=" << dumpList(device.rules());
    return out.str();
}

template<typename R>
std::string dumpItems(const std::map<std::string, R *> &items)
{
    std::string out;
    for (const auto &entry : items) {
        if (entry.first != entry.second->name()) {
            out += "KEY<" + entry.first + "> MISMATCH ";
        }
        out += dumpRecord(*entry.second) + "\n";
    }
    return out;
}

template<typename R>
void freeItems(std::map<std::string, R *> &items)
{
    for (auto &entry : items) {
        delete entry.second;
    }
    items.clear();
}
