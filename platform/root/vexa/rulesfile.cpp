// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "rulesfile.h"

#include "recordtable.h"

namespace VEXA {

namespace {

const Internal::RecordTable<Rule> &table()
{
    static const Internal::RecordTable<Rule> rules;
    return rules;
}

} // namespace

RulesFile &RulesFile::instance()
{
    static RulesFile file;
    return file;
}

RulesFile::~RulesFile()
{
    Internal::RecordTable<Rule>::clear(items);
}

void RulesFile::load()
{
    table().load(items);
}

bool RulesFile::visit(const std::function<void(const Rule &)> &visit) const
{
    return table().visit(visit);
}

void RulesFile::add(const Item &item)
{
    table().add(item);
}

void RulesFile::update(const std::string &name, const Item &item)
{
    table().update(name, item);
}

void RulesFile::remove(const std::string &name)
{
    table().remove(name);
}

} // namespace VEXA
