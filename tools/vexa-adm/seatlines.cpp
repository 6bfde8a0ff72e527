// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "seatlines.h"

#include <vexa/udevform.h>

#include <algorithm>

namespace VexaAdm {

SeatLines::SeatLines(const std::vector<VEXA::ConnectedDevice> &connected, const std::map<std::string, VEXA::Rule *> &rules)
    : m_connected(connected)
    , m_rules(rules)
{
}

void SeatLines::add(const VEXA::Dev &device)
{
    if (!device.isEnabled() || m_connected.empty()) {
        return;
    }
    // A device of another kind fails the record's own matches, mostly at the first: only a
    // record that passes them for some seat device is made into lines.
    m_own.clear();
    if (!VEXA::UdevForm::parseExpressions(device.expressions(), &m_own).empty()) {
        return;
    }
    const auto ownMatch = [this](const VEXA::ConnectedDevice &connected) { return VEXA::DeviceMatcher::matches(m_own, connected); };
    if (std::none_of(m_connected.begin(), m_connected.end(), ownMatch)) {
        return;
    }
    VEXA::Dev record = device;
    const VEXA::DeviceMatcher lines = VEXA::DeviceMatcher::fromRecords({{record.name(), &record}}, m_rules);
    m_lines.insert(m_lines.end(), lines.lines().begin(), lines.lines().end());
}

VEXA::DeviceMatcher SeatLines::matcher() const
{
    return VEXA::DeviceMatcher(m_lines);
}

} // namespace VexaAdm
