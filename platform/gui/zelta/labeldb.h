/*
 * SPDX-FileCopyrightText: 2026 devicerules developers
 * SPDX-License-Identifier: GPL-2.0-or-later
 */
#ifndef ZELTA_LABELDB_H
#define ZELTA_LABELDB_H

/* The mandatory-access label database: confidentiality levels (number and name) and
 * categories (one bit of a 64-bit mask and a name). Names are in the local 8-bit encoding.
 * Every function that fails sets errno. Handles and entries are opaque to callers except
 * for the fields below. */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zelta_levdb zelta_levdb;
typedef struct zelta_catdb zelta_catdb;

typedef struct zelta_levent
{
    char *name;
    unsigned char level;
} zelta_levent;

typedef struct zelta_catent
{
    char *name;
    unsigned long long mask;
} zelta_catent;

zelta_levdb *openlevdb_r(void);
int setlevent_r(zelta_levdb *db);
zelta_levent *getlevent_r(zelta_levdb *db);
void freelevent_r(zelta_levent *entry);
void endlevent_r(zelta_levdb *db);
void closelevdb_r(zelta_levdb *db);

zelta_catdb *opencatdb_r(void);
int setcatent_r(zelta_catdb *db);
zelta_catent *getcatent_r(zelta_catdb *db);
void freecatent_r(zelta_catent *entry);
void endcatent_r(zelta_catdb *db);
void closecatdb_r(zelta_catdb *db);

#ifdef __cplusplus
}
#endif

#endif
