// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "dev.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace VEXA {

// The device database. add/update/remove act on the stored file directly, each under an
// exclusive lock, and persist atomically; load() fills items for readers.
class DevicesFile
{
public:
    static DevicesFile &instance();

    virtual void load();
    // Hands every stored record to visit in name order without keeping them, for a reader
    // that needs each once; false, with nothing to use of what it visited, for a file that
    // load() must read instead. Throws what load() throws.
    bool visit(const std::function<void(const Dev &)> &visit) const;
    virtual void add(const Item &item);
    virtual void update(const std::string &name, const Item &item);
    virtual void remove(const std::string &name);

    // The stored record of that name, or null; what load() refuses it refuses with the same
    // error, but it decodes only that record where it can.
    std::unique_ptr<Dev> find(const std::string &name) const;

    // Every record after load(), ordered by name. The records belong to this object until a
    // reader deletes them and empties the map; the object stays usable for the next load().
    std::map<std::string, Dev *> items;

    DevicesFile(const DevicesFile &) = delete;
    DevicesFile &operator=(const DevicesFile &) = delete;

protected:
    DevicesFile() = default;
    virtual ~DevicesFile();
};

} // namespace VEXA
