// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "udevrecord.h"

namespace VexaStorageCheck {

UdevRecord UdevRecord::parse(const std::string &text)
{
    UdevRecord record;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.size() < 2 || line[1] != ':') {
            continue;
        }
        const std::string value = line.substr(2);
        if (line[0] == 'Q') {
            record.m_currentTags.insert(value);
        } else if (line[0] == 'E') {
            const size_t equals = value.find('=');
            if (equals != std::string::npos) {
                record.m_properties[value.substr(0, equals)] = value.substr(equals + 1);
            }
        }
    }
    return record;
}

bool UdevRecord::hasCurrentTag(const std::string &tag) const
{
    return m_currentTags.count(tag) != 0;
}

std::string UdevRecord::property(const std::string &name) const
{
    const auto found = m_properties.find(name);
    return found == m_properties.end() ? std::string() : found->second;
}

} // namespace VexaStorageCheck
