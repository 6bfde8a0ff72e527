/*
 * SPDX-FileCopyrightText: 2026 devicerules developers
 * SPDX-License-Identifier: GPL-2.0-or-later
 */
#include "labeldb_testing.h"
#include "labeldb_p.h"

#include <testhook.h>

void zelta_labeldb_set_files_for_testing(const char *levels_file, const char *categories_file)
{
    test_hook_set_string(zelta_labeldb_levels_override(), levels_file);
    test_hook_set_string(zelta_labeldb_categories_override(), categories_file);
}
