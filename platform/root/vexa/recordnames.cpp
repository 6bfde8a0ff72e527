// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "recordnames.h"
#include "udevsyntax.h"

#include <cstdio>

namespace VEXA {

namespace {

struct Range
{
    char32_t first;
    char32_t last;
};

// General categories Cc, Cf, Zl and Zp as of Unicode 15.0, in order.
constexpr Range invisible[] = {
    {0x0000, 0x001F},
    {0x007F, 0x009F},
    {0x00AD, 0x00AD},
    {0x0600, 0x0605},
    {0x061C, 0x061C},
    {0x06DD, 0x06DD},
    {0x070F, 0x070F},
    {0x0890, 0x0891},
    {0x08E2, 0x08E2},
    {0x180E, 0x180E},
    {0x200B, 0x200F},
    {0x2028, 0x2029},
    {0x202A, 0x202E},
    {0x2060, 0x2064},
    {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB},
    {0x110BD, 0x110BD},
    {0x110CD, 0x110CD},
    {0x13430, 0x1343F},
    {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A},
    {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool isInvisible(char32_t c)
{
    for (const Range &range : invisible) {
        if (c < range.first) {
            return false;
        }
        if (c <= range.last) {
            return true;
        }
    }
    return false;
}

std::string codePoint(char32_t c)
{
    char text[16];
    std::snprintf(text, sizeof(text), "U+%04X", static_cast<unsigned int>(c));
    return text;
}

// subject is what the text is called in the message ("the name").
std::string nameProblem(const std::string &name, const std::string &subject)
{
    if (name.empty()) {
        return subject + " is empty";
    }
    if (name.size() > RecordNames::MaximumLength) {
        return subject + " is " + std::to_string(name.size()) + " bytes long in UTF-8; a name may have at most " + std::to_string(RecordNames::MaximumLength);
    }
    for (size_t i = 0; i < name.size();) {
        char32_t c;
        if (!UdevSyntax::nextCodePoint(name, &i, &c)) {
            return subject + " is not valid UTF-8";
        }
        if (isInvisible(c)) {
            return subject + " contains the character " + codePoint(c)
                + "; a name may not contain control, format (invisible) or line and paragraph separator characters";
        }
    }
    return {};
}

} // namespace

std::string RecordNames::problem(const std::string &name)
{
    return nameProblem(name, "the name");
}

std::string RecordNames::problem(const Rule &rule)
{
    return problem(rule.name());
}

std::string RecordNames::problem(const Dev &device)
{
    std::string result = problem(device.name());
    for (auto link = device.rules().begin(); result.empty() && link != device.rules().end(); ++link) {
        result = nameProblem(*link, "the linked rule name");
    }
    return result;
}

} // namespace VEXA
