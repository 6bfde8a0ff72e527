// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "changedfile.h"

#include <filehelpers/filehelpers.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace VexaAdm {

ChangedFile::ChangedFile(std::string path)
    : m_path(std::move(path))
{
    std::ifstream file(m_path, std::ios::binary);
    if (!file) {
        m_exists = errno != ENOENT;
        if (m_exists) {
            m_problem = "cannot read " + m_path + ": " + std::strerror(errno);
        }
        return;
    }
    m_exists = true;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    if (file.bad()) {
        m_problem = "cannot read " + m_path;
        return;
    }
    m_contents = bytes.str();
}

bool ChangedFile::exists() const
{
    return m_exists;
}

const std::optional<std::string> &ChangedFile::contents(std::string *problem) const
{
    if (problem) {
        *problem = m_problem;
    }
    return m_contents;
}

bool ChangedFile::differs(const std::string &contents) const
{
    return !m_contents || *m_contents != contents;
}

bool ChangedFile::write(const std::string &contents)
{
    if (!differs(contents)) {
        return false;
    }
    FileHelpers::replaceFile(m_path, contents, 0644);
    m_contents = contents;
    m_exists = true;
    m_problem.clear();
    return true;
}

} // namespace VexaAdm
