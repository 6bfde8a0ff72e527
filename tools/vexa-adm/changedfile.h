// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <optional>
#include <string>

namespace VexaAdm {

// A file that is replaced only when what it should hold differs from what it holds, so that
// a commit that changes nothing writes nothing and gives udev nothing to reload.
class ChangedFile
{
public:
    // Reads what the file holds now. A file that cannot be read counts as different.
    explicit ChangedFile(std::string path);

    bool exists() const;
    // What it holds; nothing when it is missing or cannot be read (then problem() says why).
    const std::optional<std::string> &contents() const;
    const std::string &problem() const;

    bool differs(const std::string &contents) const;

    // Replaces the file atomically (FileHelpers::replaceFile, mode 0644) when it differs;
    // true when it was replaced. Throws what replaceFile throws. A replaced file no longer
    // keeps what it held (a rules file is megabytes, written once per commit): contents() is
    // then nothing and differs() true.
    bool write(const std::string &contents);

private:
    std::string m_path;
    std::optional<std::string> m_contents;
    std::string m_problem;
    bool m_exists = false;
};

} // namespace VexaAdm
