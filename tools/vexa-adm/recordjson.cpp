// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "recordjson.h"

#include <cstdio>
#include <set>

namespace VexaAdm {

namespace {

using Json = RecordJson::Json;

Json textList(const std::list<std::string> &texts)
{
    Json list = Json::array();
    for (const std::string &text : texts) {
        list.push_back(text);
    }
    return list;
}

Json bitList(unsigned long long mask)
{
    Json list = Json::array();
    for (unsigned int bit = 0; bit < 64; ++bit) {
        if (mask & (1ULL << bit)) {
            list.push_back(bit);
        }
    }
    return list;
}

// Reads the fields of one record object, each once, and refuses what is left over.
class Fields
{
public:
    Fields(const Json &object, const std::string &context)
        : m_object(object)
        , m_context(context)
    {
        if (!object.is_object()) {
            fail("is not an object");
        }
    }

    const Json &field(const char *key, bool (Json::*isType)() const noexcept, const char *typeName)
    {
        m_seen.insert(key);
        const auto found = m_object.find(key);
        if (found == m_object.end()) {
            fail(std::string("has no \"") + key + "\"");
        }
        if (!((*found).*isType)()) {
            fail(std::string("\"") + key + "\" is not " + typeName);
        }
        return *found;
    }

    std::string text(const char *key)
    {
        return field(key, &Json::is_string, "a string").get<std::string>();
    }

    bool flag(const char *key)
    {
        return field(key, &Json::is_boolean, "true or false").get<bool>();
    }

    std::list<std::string> texts(const char *key)
    {
        std::list<std::string> result;
        for (const Json &entry : field(key, &Json::is_array, "a list of strings")) {
            if (!entry.is_string()) {
                fail(std::string("\"") + key + "\" is not a list of strings");
            }
            result.push_back(entry.get<std::string>());
        }
        return result;
    }

    unsigned long long number(const char *key, unsigned long long maximum)
    {
        const Json &value = field(key, &Json::is_number_unsigned, "a whole number of at least 0");
        if (value.get<unsigned long long>() > maximum) {
            fail(std::string("\"") + key + "\" is larger than " + std::to_string(maximum));
        }
        return value.get<unsigned long long>();
    }

    unsigned long long bits(const char *key, unsigned int bitCount)
    {
        unsigned long long mask = 0;
        const std::string what = std::string("\"") + key + "\" is not a list of bit numbers from 0 to " + std::to_string(bitCount - 1);
        for (const Json &entry : field(key, &Json::is_array, "a list of bit numbers")) {
            if (!entry.is_number_unsigned() || entry.get<unsigned long long>() >= bitCount) {
                fail(what);
            }
            const unsigned long long bit = 1ULL << entry.get<unsigned long long>();
            if (mask & bit) {
                fail(std::string("\"") + key + "\" names bit " + std::to_string(entry.get<unsigned long long>()) + " twice");
            }
            mask |= bit;
        }
        return mask;
    }

    int mode(const char *key)
    {
        int result = 0;
        if (!RecordJson::parseMode(text(key), &result)) {
            fail(std::string("\"") + key + "\" is not a mode of one to four octal digits, such as \"0640\"");
        }
        return result;
    }

    // After the last field: any other key is a setting this version would silently drop.
    void noOthers()
    {
        for (auto entry = m_object.begin(); entry != m_object.end(); ++entry) {
            if (!m_seen.count(entry.key())) {
                fail("has the key \"" + entry.key() + "\", which is no field of it");
            }
        }
    }

    [[noreturn]] void fail(const std::string &problem) const
    {
        throw RecordJson::Error(m_context + " " + problem);
    }

private:
    const Json &m_object;
    const std::string &m_context;
    std::set<std::string> m_seen;
};

} // namespace

Json RecordJson::fromDevice(const VEXA::Dev &device)
{
    Json object = Json::object();
    object["name"] = device.name();
    object["enabled"] = device.isEnabled();
    object["description"] = device.description();
    object["user"] = device.user();
    object["group"] = device.group();
    object["mode"] = modeText(device.mode());
    object["expressions"] = textList(device.expressions());
    object["rules"] = textList(device.rules());
    object["level"] = static_cast<unsigned int>(device.lev());
    object["categories"] = bitList(device.cat());
    object["success_audit"] = bitList(device.succAudit());
    object["failure_audit"] = bitList(device.failAudit());
    return object;
}

Json RecordJson::fromRule(const VEXA::Rule &rule)
{
    Json object = Json::object();
    object["name"] = rule.name();
    object["enabled"] = rule.isEnabled();
    object["description"] = rule.description();
    object["expressions"] = textList(rule.expressions());
    return object;
}

VEXA::Dev RecordJson::toDevice(const Json &object, const std::string &context)
{
    Fields fields(object, context);
    VEXA::Dev device;
    device.setName(fields.text("name"));
    device.setEnabled(fields.flag("enabled"));
    device.setDescription(fields.text("description"));
    device.setUser(fields.text("user"));
    device.setGroup(fields.text("group"));
    device.setMode(fields.mode("mode"));
    device.expressions() = fields.texts("expressions");
    device.rules() = fields.texts("rules");
    device.setLev(static_cast<unsigned char>(fields.number("level", 255)));
    device.setCat(fields.bits("categories", CategoryBits));
    device.setSuccAudit(static_cast<unsigned int>(fields.bits("success_audit", AuditBits)));
    device.setFailAudit(static_cast<unsigned int>(fields.bits("failure_audit", AuditBits)));
    fields.noOthers();
    return device;
}

VEXA::Rule RecordJson::toRule(const Json &object, const std::string &context)
{
    Fields fields(object, context);
    VEXA::Rule rule;
    rule.setName(fields.text("name"));
    rule.setEnabled(fields.flag("enabled"));
    rule.setDescription(fields.text("description"));
    rule.expressions() = fields.texts("expressions");
    fields.noOthers();
    return rule;
}

bool RecordJson::same(const VEXA::Dev &a, const VEXA::Dev &b)
{
    return a.name() == b.name() && a.isEnabled() == b.isEnabled() && a.description() == b.description() && a.user() == b.user() && a.group() == b.group()
        && a.mode() == b.mode() && a.expressions() == b.expressions() && a.rules() == b.rules() && a.lev() == b.lev() && a.cat() == b.cat()
        && a.succAudit() == b.succAudit() && a.failAudit() == b.failAudit();
}

bool RecordJson::same(const VEXA::Rule &a, const VEXA::Rule &b)
{
    return a.name() == b.name() && a.isEnabled() == b.isEnabled() && a.description() == b.description() && a.expressions() == b.expressions();
}

std::string RecordJson::modeText(int mode)
{
    // A stored mode outside the nine bits is shown as it is, so that nothing is hidden.
    char text[24];
    std::snprintf(text, sizeof(text), mode < 0 ? "%d" : "%04o", mode);
    return text;
}

bool RecordJson::parseMode(const std::string &text, int *mode)
{
    if (text.empty() || text.size() > 4) {
        return false;
    }
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '7') {
            return false;
        }
        value = value * 8 + (c - '0');
    }
    *mode = value;
    return true;
}

std::string RecordJson::bitsText(unsigned long long mask)
{
    std::string text;
    for (unsigned int bit = 0; bit < 64; ++bit) {
        if (mask & (1ULL << bit)) {
            text += (text.empty() ? "" : ",") + std::to_string(bit);
        }
    }
    return text.empty() ? "none" : text;
}

bool RecordJson::parseBits(const std::string &text, unsigned int bitCount, unsigned long long *mask)
{
    unsigned long long result = 0;
    if (!text.empty() && text != "none") {
        size_t start = 0;
        while (true) {
            const size_t end = text.find(',', start);
            const std::string number = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (number.empty() || number.size() > 2 || number.find_first_not_of("0123456789") != std::string::npos) {
                return false;
            }
            const unsigned long bit = std::stoul(number);
            if (bit >= bitCount) {
                return false;
            }
            result |= 1ULL << bit;
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
    }
    *mask = result;
    return true;
}

std::string RecordJson::pretty(const Json &value)
{
    // Names are UTF-8 (the database refuses anything else); a stray byte is shown, not fatal.
    return value.dump(2, ' ', false, Json::error_handler_t::replace) + '\n';
}

} // namespace VexaAdm
