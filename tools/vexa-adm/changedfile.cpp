// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "changedfile.h"

#include <filehelpers/filehelpers.h>

#include <limits>

namespace VexaAdm {

// Reads a file once, on construction, and keeps a copy that later comparisons and writes go by. A
// change made to the file by someone else afterwards is therefore not noticed.
ChangedFile::ChangedFile(std::string path)
    : m_path(std::move(path))
{
    try {
        std::string bytes;
        m_exists = FileHelpers::readSmallFile(m_path, std::numeric_limits<size_t>::max(), &bytes);
        if (m_exists) {
            m_contents = std::move(bytes);
        }
    } catch (const FileHelpers::Error &e) {
        // A file that cannot be read is there but has no known contents, so differs() holds for
        // whatever text it is given and write() replaces it.
        m_exists = true;
        m_problem = e.what();
    }
}

bool ChangedFile::exists() const
{
    return m_exists;
}

const std::optional<std::string> &ChangedFile::contents() const
{
    return m_contents;
}

const std::string &ChangedFile::problem() const
{
    return m_problem;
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
    m_contents.reset();
    m_exists = true;
    m_problem.clear();
    return true;
}

} // namespace VexaAdm
