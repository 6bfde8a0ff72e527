// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <string>

namespace VexaAdm {

// Replaces a file so that a reader sees the old or the new contents whole, even across a
// crash: a new file in the same directory, fsync, rename over the old one, fsync the
// directory. Mode 0644. Throws std::runtime_error naming the path; the old file is then
// untouched and no temporary file is left behind.
class AtomicFile
{
public:
    static void write(const std::string &path, const std::string &contents);
};

} // namespace VexaAdm
