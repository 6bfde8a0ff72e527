/*
 * SPDX-FileCopyrightText: 2026 devicerules developers
 * SPDX-License-Identifier: GPL-2.0-or-later
 */
#ifndef ZELTA_LABELDB_P_H
#define ZELTA_LABELDB_P_H

/* Internal: the hooks through which tests read other label files. NULL, the default, is the
 * fixed file under /etc/zelta; only labeldb_testing.c, which no installed binary contains,
 * sets them, through test_hook_set_string() (testhook.h). */

#ifdef __cplusplus
extern "C" {
#endif

char **zelta_labeldb_levels_override(void);
char **zelta_labeldb_categories_override(void);

#ifdef __cplusplus
}
#endif

#endif
