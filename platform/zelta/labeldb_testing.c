/*
 * SPDX-FileCopyrightText: 2026 devicerules developers
 * SPDX-License-Identifier: GPL-2.0-or-later
 */
#include "labeldb_testing.h"
#include "labeldb_p.h"

#include <stdlib.h>
#include <string.h>

/* Points the label lookups at other files through the two override hooks; each slot owns a heap
   copy, freed before replacement, and a null path restores the default. */
static void set_override(char **slot, const char *path)
{
    free(*slot);
    *slot = path ? strdup(path) : NULL;
}

void zelta_labeldb_set_files_for_testing(const char *levels_file, const char *categories_file)
{
    set_override(zelta_labeldb_levels_override(), levels_file);
    set_override(zelta_labeldb_categories_override(), categories_file);
}
