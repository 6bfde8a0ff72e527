// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <map>
#include <set>
#include <string>

namespace VexaStorageCheck {

// udev's database entry of one device (/run/udev/data/b<major>:<minor>), as far as the
// storage check reads it: the tags of its last event and its properties.
class UdevRecord
{
public:
    // "Q:" lines are the tags the device's last event gave it; "G:" lines also keep those of
    // earlier events, which no longer say that a line controls it.
    static UdevRecord parse(const std::string &text);

    bool hasCurrentTag(const std::string &tag) const;
    // Empty when the device has no such property.
    std::string property(const std::string &name) const;

private:
    std::set<std::string> m_currentTags;
    std::map<std::string, std::string> m_properties;
};

} // namespace VexaStorageCheck
