// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "commitreport.h"

#include "admpaths.h"

#include <filehelpers/filehelpers.h>

#include <nlohmann/json.hpp>

#include <ctime>
#include <limits>

namespace VexaAdm {

namespace {

// Stores the outcome of a commit as a JSON file and loads it back, so that a later run can show it
// or compare it with a new outcome. Writing and reading share one format number, and a file with
// another number is refused. Reading turns each failure into a message for the caller, while
// writing lets exceptions through.
constexpr int Format = 1;

} // namespace

CommitReport::Skipped CommitReport::skippedFromText(const std::string &text)
{
    // The quote, colon and space together mark the end of the record. In device "x": too long, the
    // quote is at 9, so the record is the first 10 characters and the reason starts at 12.
    const size_t end = text.find("\": ");
    if (end == std::string::npos) {
        // Text without the separator is kept whole as the record, with an empty reason.
        return {text, {}};
    }
    return {text.substr(0, end + 1), text.substr(end + 3)};
}

bool CommitReport::sameOutcome(const CommitReport &other) const
{
    // Comparing the sizes first is what lets the loop below index both lists with the same i.
    if (deviceControl != other.deviceControl || lines != other.lines || skipped.size() != other.skipped.size()) {
        return false;
    }
    for (size_t i = 0; i < skipped.size(); ++i) {
        // Entries are compared by position, so the same records in another order count as a
        // different outcome.
        if (skipped[i].record != other.skipped[i].record || skipped[i].reason != other.skipped[i].reason) {
            return false;
        }
    }
    return true;
}

std::string CommitReport::now()
{
    const std::time_t seconds = std::time(nullptr);
    std::tm utc{};
    // Zeroed so that the result is an empty string if the time cannot be converted.
    char text[32] = {};
    if (::gmtime_r(&seconds, &utc)) {
        std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
    }
    return text;
}

void CommitReport::write() const
{
    // Made an array explicitly, so that a report with nothing skipped holds an empty list and not
    // null, which a new JSON value would otherwise be.
    nlohmann::json skippedList = nlohmann::json::array();
    for (const Skipped &entry : skipped) {
        skippedList.push_back({{"record", entry.record}, {"reason", entry.reason}});
    }
    const nlohmann::json document{
        {"format", Format},
        {"committed_at", committedAt},
        {"device_control", deviceControl},
        {"lines", lines},
        {"skipped", skippedList},
        {"udev_applied", udevApplied},
    };
    // Names are checked UTF-8 before they are rendered; replace anything else rather than fail.
    FileHelpers::replaceFile(AdmPaths::current().reportFile, document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + '\n', 0644);
}

Tools::Result<CommitReport> CommitReport::read()
{
    using Read = Tools::Result<CommitReport>;
    const std::string &path = AdmPaths::current().reportFile;
    std::string contents;
    try {
        if (!FileHelpers::readSmallFile(path, std::numeric_limits<size_t>::max(), &contents)) {
            return Read::failure("no commit has been made yet (" + path + " is missing)");
        }
    } catch (const FileHelpers::Error &e) {
        return Read::failure(e.what());
    }
    CommitReport report;
    try {
        const nlohmann::json document = nlohmann::json::parse(contents);
        if (document.at("format").get<int>() != Format) {
            return Read::failure(path + " has a format this vexa-adm does not know");
        }
        report.committedAt = document.at("committed_at").get<std::string>();
        report.deviceControl = document.at("device_control").get<bool>();
        report.lines = document.at("lines").get<int>();
        for (const nlohmann::json &entry : document.at("skipped")) {
            report.skipped.push_back({entry.at("record").get<std::string>(), entry.at("reason").get<std::string>()});
        }
        // Reports written before the field existed: udev may not have the rules.
        report.udevApplied = document.value("udev_applied", false);
    } catch (const nlohmann::json::exception &e) {
        return Read::failure("cannot read " + path + ": " + e.what());
    }
    return report;
}

} // namespace VexaAdm
