// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "unlistedpolicy.h"

#include <vexa/dev.h>
#include <vexa/rule.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace VexaAdm {

// The whole policy of one machine as one JSON document: the device-control state, every
// rule and every device. Written in a fixed order (keys as below, records by the byte order
// of their names), so that the same policy always gives the same bytes:
//
//   {"format": "vexa-policy", "version": 1, "device_control": "enabled",
//    "unlisted_devices": "allow", "rules": [...], "devices": [...]}
//
// A later setting joins as another top-level key of the same version; a reader refuses
// every key it does not know, so that an older vexa-adm never applies part of a policy.
class PolicyDocument
{
public:
    static constexpr const char *FormatName = "vexa-policy";
    static constexpr unsigned int Version = 1;

    // Why a document cannot be applied; nothing was written. newerFormat() for a document of
    // a later format version.
    class Refused : public std::runtime_error
    {
    public:
        Refused(const std::string &message, bool newerFormat = false);
        bool newerFormat() const;

    private:
        bool m_newerFormat;
    };

    bool deviceControl = false;
    // What devices no record lists get; nothing for a document written before the setting
    // existed, which leaves the machine's setting as it is.
    std::optional<UnlistedPolicy::Value> unlisted;
    std::vector<VEXA::Rule> rules;
    std::vector<VEXA::Dev> devices;

    std::string toText() const;

    // source names the document in messages. Refuses what is not such a document, a
    // duplicate key or record name, and a device that links a rule the document lacks.
    static PolicyDocument fromText(const std::string &text, const std::string &source);
};

} // namespace VexaAdm
