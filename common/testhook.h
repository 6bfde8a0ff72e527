/*
 * SPDX-FileCopyrightText: 2026 devicerules developers
 * SPDX-License-Identifier: GPL-2.0-or-later
 */
#ifndef DEVICERULES_TESTHOOK_H
#define DEVICERULES_TESTHOOK_H

/* The one shape of a test seam's hook: a value that production code only reads and that
 * only a test seam (a <class>_testing source in a _testing library) writes. The writer is
 * never inlined, so every binary that can write a hook defines TestHook<...>::set (or, in C,
 * test_hook_set_string), whatever the function that calls it is named;
 * scripts/check-no-test-seams fails an installed binary that does. A hook lives behind an
 * accessor declared in the class's _p.h. Tests set hooks while the code under test is not
 * running, so reads take no lock. */

#ifdef __cplusplus

#include <utility>

template<typename T>
class TestHook
{
public:
    TestHook() = default;
    explicit TestHook(T value)
        : m_value(std::move(value))
    {
    }

    TestHook(const TestHook &) = delete;
    TestHook &operator=(const TestHook &) = delete;

    const T &get() const
    {
        return m_value;
    }

    __attribute__((noinline)) void set(T value)
    {
        m_value = std::move(value);
    }

private:
    T m_value{};
};

#else

#include <stdlib.h>
#include <string.h>

/* A C hook is a char * slot (NULL: the fixed default); this is its only writer. */
static __attribute__((noinline, unused)) void test_hook_set_string(char **slot, const char *value)
{
    free(*slot);
    *slot = value ? strdup(value) : NULL;
}

#endif

#endif
