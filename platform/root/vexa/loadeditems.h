// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

namespace VEXA {

// The stored records of one database file, loaded into the library's singleton for as
// long as this object lives; the records are freed and the singleton left empty after.
// The constructor throws what load() throws.
template<typename File>
class LoadedItems
{
public:
    explicit LoadedItems(File &file)
        : m_file(file)
    {
        try {
            m_file.load();
        } catch (...) {
            release();
            throw;
        }
    }

    ~LoadedItems()
    {
        release();
    }

    LoadedItems(const LoadedItems &) = delete;
    LoadedItems &operator=(const LoadedItems &) = delete;

    const decltype(File::items) &items() const
    {
        return m_file.items;
    }

private:
    void release()
    {
        for (auto &entry : m_file.items) {
            delete entry.second;
        }
        m_file.items.clear();
    }

    File &m_file;
};

} // namespace VEXA
