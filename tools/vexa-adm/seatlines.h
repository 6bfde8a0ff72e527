// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <vexa/connecteddevice.h>
#include <vexa/devicematcher.h>

#include <map>
#include <string>
#include <vector>

namespace VexaAdm {

// The lines of the records that may take a connected device of the graphical seat, gathered
// one device record at a time while a commit renders them, so that its summary need not read
// and match the whole database again. Given every device record in name order, matcher()
// decides for each of those devices as DeviceMatcher::fromRecords() over all records does:
// a line can take a device only when its record's own matches do, and every line of such a
// record is kept, in order.
class SeatLines
{
public:
    SeatLines(const std::vector<VEXA::ConnectedDevice> &connected, const std::map<std::string, VEXA::Rule *> &rules);

    void add(const VEXA::Dev &device);
    VEXA::DeviceMatcher matcher() const;

private:
    const std::vector<VEXA::ConnectedDevice> &m_connected;
    const std::map<std::string, VEXA::Rule *> &m_rules;
    std::vector<VEXA::MatchExpression> m_own;
    std::vector<VEXA::DeviceMatcher::Line> m_lines;
};

} // namespace VexaAdm
