/*
 * SPDX-FileCopyrightText: 2026 devicerules developers
 * SPDX-License-Identifier: GPL-2.0-or-later
 */
#ifndef ZELTA_LABELDB_TESTING_H
#define ZELTA_LABELDB_TESTING_H

/* Test seam: only tests include this header and link devicerules_zelta_testing, which defines it. Production code reads the fixed files under
 * /etc/zelta; a null argument restores the fixed path. */

#ifdef __cplusplus
extern "C" {
#endif

void zelta_labeldb_set_files_for_testing(const char *levels_file, const char *categories_file);

#ifdef __cplusplus
}
#endif

#endif
