// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "databasewriter.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>

#include <cstdio>
#include <string>

namespace {
using Json = nlohmann::json;

// Pads to six digits, so 7 with prefix "rule" gives rule-000007. Device links are built by the
// same call as the rule names and must match them exactly, and the change benchmark asks for
// device-000001 and rule-000001 by name.
std::string numbered(const char *prefix, int number)
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%s-%06d", prefix, number);
    return buffer;
}

// Keeps the low 16 bits, so values repeat from 65536 on: 70000 gives 1170.
std::string hex4(unsigned value)
{
    char buffer[8];
    std::snprintf(buffer, sizeof(buffer), "%04x", value & 0xffffu);
    return buffer;
}

// Replaces an existing file. False if it cannot be opened, which includes a missing directory, or
// if fewer bytes are accepted than the text holds.
bool writeDocument(const QString &path, const char *format, Json records)
{
    Json document = Json::object();
    document["format"] = format;
    document["version"] = 1;
    document["records"] = std::move(records);
    const std::string text = document.dump();
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.data(), qint64(text.size())) == qint64(text.size());
}
} // namespace

// The records depend only on the two counts, so equal sizes give equal databases on each run.
bool DatabaseWriter::write(const QString &directory, int devices, int rules)
{
    Json ruleRecords = Json::array();
    for (int i = 0; i < rules; ++i) {
        ruleRecords.push_back({
            {"name", numbered("rule", i)},
            {"enabled", i % 3 != 0},
            {"description", "generated rule " + std::to_string(i)},
            {"expressions", {"SUBSYSTEMS==usb", "ATTRS{idVendor}==" + hex4(i), "ENV{ID_MODEL}!=model" + std::to_string(i)}},
        });
    }

    Json deviceRecords = Json::array();
    for (int i = 0; i < devices; ++i) {
        Json linked = Json::array();
        // Guards the modulo against zero rules; devices then get an empty array. With 20 rules,
        // device 3 links rules 3, 2 and 1.
        if (rules > 0) {
            linked = {numbered("rule", i % rules), numbered("rule", (i * 7 + 1) % rules), numbered("rule", (i * 13 + 2) % rules)};
        }
        // The mode is octal and lands in the JSON as 432. Categories need the 64-bit shift: device
        // 3 gets 8 | 1 = 9. The audit product is unsigned so that it wraps instead of overflowing.
        deviceRecords.push_back({
            {"name", numbered("device", i)},
            {"enabled", i % 5 != 0},
            {"description", "generated device " + std::to_string(i)},
            {"expressions",
                {"KERNEL==sd*",
                    "SUBSYSTEM==block",
                    "ATTRS{idVendor}==" + hex4(i),
                    "ATTRS{idProduct}==" + hex4(i * 31),
                    "ENV{ID_SERIAL_SHORT}==\"serial" + std::to_string(i) + "\""}},
            {"user", "root"},
            {"group", "disk"},
            {"mode", 0660},
            {"level", i % 4},
            {"categories", (1ULL << (i % 64)) | 1ULL},
            {"success_audit", static_cast<unsigned>(i) * 2654435761u},
            {"failure_audit", 0x80000000u | static_cast<unsigned>(i)},
            {"rules", linked},
        });
    }

    const QDir dir(directory);
    // If the rules file fails, the devices file is not written.
    return writeDocument(dir.filePath(QStringLiteral("rules.json")), "vexa-rules", std::move(ruleRecords))
        && writeDocument(dir.filePath(QStringLiteral("devices.json")), "vexa-devices", std::move(deviceRecords));
}
