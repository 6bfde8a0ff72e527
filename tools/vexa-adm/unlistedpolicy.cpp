// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "unlistedpolicy.h"

#include "admpaths.h"

#include <filehelpers/filehelpers.h>

#include <stdexcept>

namespace VexaAdm {

const char *UnlistedPolicy::word(Value value)
{
    switch (value) {
    case Storage:
        return "storage";
    case Usb:
        return "usb";
    case Allow:
        break;
    }
    return "allow";
}

std::optional<UnlistedPolicy::Value> UnlistedPolicy::fromWord(const std::string &word)
{
    for (const Value value : {Allow, Storage, Usb}) {
        if (word == UnlistedPolicy::word(value)) {
            return value;
        }
    }
    return std::nullopt;
}

UnlistedPolicy::Value UnlistedPolicy::read()
{
    const std::string &path = AdmPaths::current().unlistedFile;
    std::string contents;
    if (!FileHelpers::readSmallFile(path, 64, &contents)) {
        return Allow;
    }
    const std::optional<Value> value = contents.empty() || contents.back() != '\n' ? std::nullopt : fromWord(contents.substr(0, contents.size() - 1));
    if (!value) {
        throw std::runtime_error(path + " holds none of \"allow\", \"storage\" and \"usb\"");
    }
    return *value;
}

void UnlistedPolicy::write(Value value)
{
    FileHelpers::replaceFile(AdmPaths::current().unlistedFile, std::string(word(value)) + '\n', 0644);
}

} // namespace VexaAdm
