// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "devicesfile.h"

#include "recordtable.h"

namespace VEXA {

namespace {

const Internal::RecordTable<Dev> &table()
{
    static const Internal::RecordTable<Dev> devices;
    return devices;
}

} // namespace

DevicesFile &DevicesFile::instance()
{
    static DevicesFile file;
    return file;
}

DevicesFile::~DevicesFile()
{
    Internal::RecordTable<Dev>::clear(items);
}

void DevicesFile::load()
{
    table().load(items);
}

bool DevicesFile::visit(const std::function<void(const Dev &)> &visit) const
{
    return table().visit(visit);
}

void DevicesFile::add(const Item &item)
{
    table().add(item);
}

void DevicesFile::update(const std::string &name, const Item &item)
{
    table().update(name, item);
}

void DevicesFile::remove(const std::string &name)
{
    table().remove(name);
}

std::unique_ptr<Dev> DevicesFile::find(const std::string &name) const
{
    return table().find(name);
}

} // namespace VEXA
