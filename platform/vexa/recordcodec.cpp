// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "recordcodec.h"

#include "error.h"

#include <climits>
#include <limits>

namespace VEXA {
namespace Internal {

namespace {

const Json &field(const Json &object, const char *key, const std::string &context)
{
    const auto found = object.find(key);
    if (found == object.end()) {
        throw Error(context + ": the field \"" + key + "\" is missing");
    }
    return *found;
}

[[noreturn]] void wrongType(const char *key, const char *expected, const std::string &context)
{
    throw Error(context + ": the field \"" + key + "\" must be " + expected);
}

std::string text(const Json &object, const char *key, const std::string &context)
{
    const Json &value = field(object, key, context);
    if (!value.is_string()) {
        wrongType(key, "a string", context);
    }
    return value.get<std::string>();
}

bool flag(const Json &object, const char *key, const std::string &context)
{
    const Json &value = field(object, key, context);
    if (!value.is_boolean()) {
        wrongType(key, "true or false", context);
    }
    return value.get<bool>();
}

std::list<std::string> texts(const Json &object, const char *key, const std::string &context)
{
    const Json &value = field(object, key, context);
    if (!value.is_array()) {
        wrongType(key, "an array of strings", context);
    }
    std::list<std::string> result;
    for (const Json &element : value) {
        if (!element.is_string()) {
            wrongType(key, "an array of strings", context);
        }
        result.push_back(element.get<std::string>());
    }
    return result;
}

// Unsigned values are read only from unsigned JSON numbers, so 64-bit masks keep every bit.
unsigned long long unsignedNumber(const Json &object, const char *key, unsigned long long max, const char *expected, const std::string &context)
{
    const Json &value = field(object, key, context);
    if (!value.is_number_unsigned() || value.get<unsigned long long>() > max) {
        wrongType(key, expected, context);
    }
    return value.get<unsigned long long>();
}

int signedNumber(const Json &object, const char *key, const std::string &context)
{
    const Json &value = field(object, key, context);
    if (value.is_number_unsigned()) {
        if (value.get<unsigned long long>() <= static_cast<unsigned long long>(INT_MAX)) {
            return static_cast<int>(value.get<unsigned long long>());
        }
    } else if (value.is_number_integer()) {
        const long long number = value.get<long long>();
        if (number >= INT_MIN && number <= INT_MAX) {
            return static_cast<int>(number);
        }
    }
    wrongType(key, "an integer", context);
}

void decodeItem(const Json &object, Item &item, const std::string &context)
{
    if (!object.is_object()) {
        throw Error(context + ": the record is not a JSON object");
    }
    item.setName(text(object, "name", context));
    item.setEnabled(flag(object, "enabled", context));
    item.setDescription(text(object, "description", context));
    item.expressions() = texts(object, "expressions", context);
}

Json encodeItem(const Item &item)
{
    Json object = Json::object();
    object["name"] = item.name();
    object["enabled"] = item.isEnabled();
    object["description"] = item.description();
    object["expressions"] = item.expressions();
    return object;
}

bool isUtf8(const std::string &text)
{
    size_t i = 0;
    const size_t size = text.size();
    while (i < size) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t length;
        unsigned int codePoint;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        if (size - i < length) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values above U+10FFFF.
        if ((length == 3 && codePoint < 0x800) || (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF))
            || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string textProblem(const char *key, const std::string &value)
{
    return isUtf8(value) ? std::string() : std::string("the field \"") + key + "\" is not valid UTF-8";
}

// Stops at the first bad element and names the list, not the element.
std::string listProblem(const char *key, const std::list<std::string> &values)
{
    for (const std::string &value : values) {
        std::string problem = textProblem(key, value);
        if (!problem.empty()) {
            return problem;
        }
    }
    return std::string();
}

std::string itemProblem(const Item &item)
{
    if (item.name().empty()) {
        return "the record has no name";
    }
    // All three checks run before the loop starts; their order only decides which problem is
    // reported.
    for (std::string problem :
        {textProblem("name", item.name()), textProblem("description", item.description()), listProblem("expressions", item.expressions())}) {
        if (!problem.empty()) {
            return problem;
        }
    }
    return std::string();
}

} // namespace

Json RecordCodec::encode(const Rule &rule)
{
    return encodeItem(rule);
}

Json RecordCodec::encode(const Dev &device)
{
    Json object = encodeItem(device);
    object["user"] = device.user();
    object["group"] = device.group();
    object["mode"] = device.mode();
    object["level"] = static_cast<unsigned int>(device.lev());
    object["categories"] = static_cast<unsigned long long>(device.cat());
    object["success_audit"] = device.succAudit();
    object["failure_audit"] = device.failAudit();
    object["rules"] = device.rules();
    return object;
}

void RecordCodec::decode(const Json &object, Rule &rule, const std::string &context)
{
    decodeItem(object, rule, context);
}

void RecordCodec::decode(const Json &object, Dev &device, const std::string &context)
{
    decodeItem(object, device, context);
    device.setUser(text(object, "user", context));
    device.setGroup(text(object, "group", context));
    device.setMode(signedNumber(object, "mode", context));
    device.setLev(static_cast<unsigned char>(unsignedNumber(object, "level", UCHAR_MAX, "an integer from 0 to 255", context)));
    device.setCat(static_cast<unsigned long>(
        unsignedNumber(object, "categories", std::numeric_limits<unsigned long>::max(), "an unsigned integer (a 64-bit mask)", context)));
    device.setSuccAudit(static_cast<unsigned int>(unsignedNumber(object, "success_audit", UINT_MAX, "an unsigned 32-bit mask", context)));
    device.setFailAudit(static_cast<unsigned int>(unsignedNumber(object, "failure_audit", UINT_MAX, "an unsigned 32-bit mask", context)));
    device.rules() = texts(object, "rules", context);
}

std::string RecordCodec::problem(const Rule &rule)
{
    return itemProblem(rule);
}

std::string RecordCodec::problem(const Dev &device)
{
    std::string problem = itemProblem(device);
    for (std::string next : {textProblem("user", device.user()), textProblem("group", device.group()), listProblem("rules", device.rules())}) {
        // The first problem found is kept, so those of the shared fields come before user, group
        // and rules.
        if (problem.empty()) {
            problem = next;
        }
    }
    return problem;
}

std::string RecordCodec::quoted(const std::string &text)
{
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace Internal
} // namespace VEXA
