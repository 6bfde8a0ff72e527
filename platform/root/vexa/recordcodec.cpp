// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "recordcodec.h"

#include "error.h"
#include "udevsyntax.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <limits>

namespace VEXA {
namespace Internal {

namespace {

using Field = RecordFields::Field;
using Value = RecordFields::Value;

Value &field(RecordFields &fields, Field key, const std::string &context)
{
    Value &value = fields.values[key];
    if (value.kind == RecordFields::Missing) {
        throw Error(context + ": the field \"" + RecordFields::keyOf(key) + "\" is missing");
    }
    return value;
}

[[noreturn]] void wrongType(Field key, const char *expected, const std::string &context)
{
    throw Error(context + ": the field \"" + RecordFields::keyOf(key) + "\" must be " + expected);
}

std::string text(RecordFields &fields, Field key, const std::string &context)
{
    Value &value = field(fields, key, context);
    if (value.kind != RecordFields::Text) {
        wrongType(key, "a string", context);
    }
    return std::move(value.text);
}

bool flag(RecordFields &fields, Field key, const std::string &context)
{
    const Value &value = field(fields, key, context);
    if (value.kind != RecordFields::Flag) {
        wrongType(key, "true or false", context);
    }
    return value.flag;
}

std::list<std::string> texts(RecordFields &fields, Field key, const std::string &context)
{
    Value &value = field(fields, key, context);
    if (value.kind != RecordFields::Texts) {
        wrongType(key, "an array of strings", context);
    }
    return std::move(value.texts);
}

// Unsigned values are read only from unsigned JSON numbers, so 64-bit masks keep every bit.
unsigned long long unsignedNumber(RecordFields &fields, Field key, unsigned long long max, const char *expected, const std::string &context)
{
    const Value &value = field(fields, key, context);
    if (value.kind != RecordFields::Unsigned || value.number > max) {
        wrongType(key, expected, context);
    }
    return value.number;
}

int signedNumber(RecordFields &fields, Field key, const std::string &context)
{
    const Value &value = field(fields, key, context);
    if (value.kind == RecordFields::Unsigned) {
        if (value.number <= static_cast<unsigned long long>(INT_MAX)) {
            return static_cast<int>(value.number);
        }
    } else if (value.kind == RecordFields::Negative) {
        if (value.negative >= INT_MIN) {
            return static_cast<int>(value.negative);
        }
    }
    wrongType(key, "an integer", context);
}

void decodeItem(RecordFields &fields, Item &item, const std::string &context)
{
    item.setName(text(fields, RecordFields::Name, context));
    item.setEnabled(flag(fields, RecordFields::Enabled, context));
    item.setDescription(text(fields, RecordFields::Description, context));
    item.expressions() = texts(fields, RecordFields::Expressions, context);
}

void writeKey(const char *key, std::string &out)
{
    out += '"';
    out += key;
    out += "\":";
}

void writeTexts(const std::list<std::string> &values, std::string &out)
{
    out += '[';
    bool first = true;
    for (const std::string &value : values) {
        if (!first) {
            out += ',';
        }
        first = false;
        RecordCodec::writeString(value, out);
    }
    out += ']';
}

// Without the closing brace, so that a device can go on.
void writeItem(const Item &item, std::string &out)
{
    out += "{\"name\":";
    RecordCodec::writeString(item.name(), out);
    out += ",\"enabled\":";
    out += item.isEnabled() ? "true" : "false";
    out += ",\"description\":";
    RecordCodec::writeString(item.description(), out);
    out += ",\"expressions\":";
    writeTexts(item.expressions(), out);
}

std::string textProblem(const char *key, const std::string &value)
{
    return UdevSyntax::isValidUtf8(value) ? std::string() : std::string("the field \"") + key + "\" is not valid UTF-8";
}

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
    for (std::string problem :
        {textProblem("name", item.name()), textProblem("description", item.description()), listProblem("expressions", item.expressions())}) {
        if (!problem.empty()) {
            return problem;
        }
    }
    return std::string();
}

} // namespace

void RecordCodec::writeString(const std::string &text, std::string &out)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex[static_cast<unsigned char>(c) >> 4];
                out += hex[c & 0xF];
            } else {
                // UTF-8 passes as it is.
                out += c;
            }
        }
    }
    out += '"';
}

void RecordCodec::write(const Rule &rule, std::string &out)
{
    writeItem(rule, out);
    out += '}';
}

void RecordCodec::write(const Dev &device, std::string &out)
{
    writeItem(device, out);
    out += ',';
    writeKey("user", out);
    writeString(device.user(), out);
    out += ',';
    writeKey("group", out);
    writeString(device.group(), out);
    out += ',';
    writeKey("mode", out);
    out += std::to_string(device.mode());
    out += ',';
    writeKey("level", out);
    out += std::to_string(static_cast<unsigned int>(device.lev()));
    out += ',';
    writeKey("categories", out);
    out += std::to_string(static_cast<unsigned long long>(device.cat()));
    out += ',';
    writeKey("success_audit", out);
    out += std::to_string(device.succAudit());
    out += ',';
    writeKey("failure_audit", out);
    out += std::to_string(device.failAudit());
    out += ',';
    writeKey("rules", out);
    writeTexts(device.rules(), out);
    out += '}';
}

void RecordCodec::decode(RecordFields &fields, Rule &rule, const std::string &context)
{
    decodeItem(fields, rule, context);
}

void RecordCodec::decode(RecordFields &fields, Dev &device, const std::string &context)
{
    decodeItem(fields, device, context);
    device.setUser(text(fields, RecordFields::User, context));
    device.setGroup(text(fields, RecordFields::Group, context));
    device.setMode(signedNumber(fields, RecordFields::Mode, context));
    device.setLev(static_cast<unsigned char>(unsignedNumber(fields, RecordFields::Level, UCHAR_MAX, "an integer from 0 to 255", context)));
    device.setCat(static_cast<unsigned long>(
        unsignedNumber(fields, RecordFields::Categories, std::numeric_limits<unsigned long>::max(), "an unsigned integer (a 64-bit mask)", context)));
    device.setSuccAudit(static_cast<unsigned int>(unsignedNumber(fields, RecordFields::SuccessAudit, UINT_MAX, "an unsigned 32-bit mask", context)));
    device.setFailAudit(static_cast<unsigned int>(unsignedNumber(fields, RecordFields::FailureAudit, UINT_MAX, "an unsigned 32-bit mask", context)));
    device.rules() = texts(fields, RecordFields::Rules, context);
}

std::string RecordCodec::problem(const Rule &rule)
{
    return itemProblem(rule);
}

std::string RecordCodec::problem(const Dev &device)
{
    std::string problem = itemProblem(device);
    for (std::string next : {textProblem("user", device.user()), textProblem("group", device.group()), listProblem("rules", device.rules())}) {
        if (problem.empty()) {
            problem = next;
        }
    }
    return problem;
}

std::string RecordCodec::quoted(const std::string &text)
{
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace Internal
} // namespace VEXA
