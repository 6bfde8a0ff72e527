/*
 * SPDX-FileCopyrightText: 2026 devicerules developers
 * SPDX-License-Identifier: GPL-2.0-or-later
 */

/* The label database is two plain-text files, one entry a line:
 *   /etc/zelta/levels       <number 0-255> <name>
 *   /etc/zelta/categories   <mask, 0x hex or decimal> <name>
 * The name is the rest of the line without surrounding white space, in the local 8-bit
 * encoding, passed on byte for byte. Empty lines and lines starting with '#' are comments.
 * A malformed line (no number, a number out of range, no name) is skipped rather than
 * failing the whole database, so one bad edit does not hide every other label. */

#include "labeldb.h"
#include "labeldb_p.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define ZELTA_LEVELS_FILE "/etc/zelta/levels"
#define ZELTA_CATEGORIES_FILE "/etc/zelta/categories"

struct zelta_levdb
{
    FILE *file;
};

struct zelta_catdb
{
    FILE *file;
};

static char *levels_override;
static char *categories_override;

char **zelta_labeldb_levels_override(void)
{
    return &levels_override;
}

char **zelta_labeldb_categories_override(void)
{
    return &categories_override;
}

static FILE *open_file(const char *override, const char *fixed)
{
    return fopen(override ? override : fixed, "re");
}

/* Reads the next entry line: on success the number and a malloc'ed name. Returns 0 at the
 * end of the file (errno untouched), -1 on a read or allocation failure (errno set). */
static int next_entry(FILE *file, int hex_allowed, unsigned long long max, unsigned long long *number, char **name)
{
    char *line = NULL;
    size_t capacity = 0;
    ssize_t length;
    int saved = errno;

    errno = 0;
    while ((length = getline(&line, &capacity, file)) >= 0) {
        char *p = line;
        char *end;
        char *last;
        int base = 10;
        unsigned long long value;

        while (isspace((unsigned char)*p)) {
            ++p;
        }
        if (*p == '\0' || *p == '#' || !isdigit((unsigned char)*p)) {
            continue;
        }
        if (hex_allowed && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            base = 16;
            p += 2;
            /* strtoull would accept a second "0x" itself. */
            if (!isxdigit((unsigned char)*p) || (p[1] == 'x' || p[1] == 'X')) {
                continue;
            }
        }
        errno = 0;
        value = strtoull(p, &end, base);
        if (errno == ERANGE || value > max || !isspace((unsigned char)*end)) {
            errno = 0;
            continue;
        }
        while (isspace((unsigned char)*end)) {
            ++end;
        }
        last = line + length;
        while (last > end && isspace((unsigned char)last[-1])) {
            --last;
        }
        if (last == end) {
            continue;
        }
        *last = '\0';
        *name = strdup(end);
        free(line);
        if (!*name) {
            return -1;
        }
        *number = value;
        errno = saved;
        return 1;
    }
    free(line);
    if (ferror(file) || errno == ENOMEM) {
        if (errno == 0) {
            errno = EIO;
        }
        return -1;
    }
    errno = saved;
    return 0;
}

static int rewind_file(FILE *file)
{
    if (!file) {
        errno = EINVAL;
        return -1;
    }
    clearerr(file);
    return fseek(file, 0, SEEK_SET) == 0 ? 0 : -1;
}

/* Both kinds of handle are just the open file, so the steps below serve both. */

/* Frees a handle whose file could not be opened, keeping the open's errno. */
static void *discard_handle(void *db)
{
    int error = errno;
    free(db);
    errno = error;
    return NULL;
}

/* The next entry of an open handle's file, as next_entry; -1 with EINVAL without a file. */
static int read_entry(FILE *file, int hex_allowed, unsigned long long max, unsigned long long *number, char **name)
{
    if (!file) {
        errno = EINVAL;
        return -1;
    }
    return next_entry(file, hex_allowed, max, number, name);
}

/* An entry of the given size for a read name; the name is freed when there is no memory. */
static void *new_entry(size_t size, char *name)
{
    void *entry = malloc(size);
    if (!entry) {
        free(name);
    }
    return entry;
}

static void close_file(FILE *file)
{
    if (file) {
        fclose(file);
    }
}

zelta_levdb *openlevdb_r(void)
{
    zelta_levdb *db = calloc(1, sizeof *db);
    if (db && !(db->file = open_file(levels_override, ZELTA_LEVELS_FILE))) {
        db = discard_handle(db);
    }
    return db;
}

int setlevent_r(zelta_levdb *db)
{
    return rewind_file(db ? db->file : NULL);
}

zelta_levent *getlevent_r(zelta_levdb *db)
{
    unsigned long long number;
    char *name;
    zelta_levent *entry;

    if (read_entry(db ? db->file : NULL, 0, UCHAR_MAX, &number, &name) <= 0) {
        return NULL;
    }
    entry = new_entry(sizeof *entry, name);
    if (entry) {
        entry->name = name;
        entry->level = (unsigned char)number;
    }
    return entry;
}

void freelevent_r(zelta_levent *entry)
{
    if (entry) {
        free(entry->name);
        free(entry);
    }
}

void endlevent_r(zelta_levdb *db)
{
    (void)db;
}

void closelevdb_r(zelta_levdb *db)
{
    if (db) {
        close_file(db->file);
        free(db);
    }
}

zelta_catdb *opencatdb_r(void)
{
    zelta_catdb *db = calloc(1, sizeof *db);
    if (db && !(db->file = open_file(categories_override, ZELTA_CATEGORIES_FILE))) {
        db = discard_handle(db);
    }
    return db;
}

int setcatent_r(zelta_catdb *db)
{
    return rewind_file(db ? db->file : NULL);
}

zelta_catent *getcatent_r(zelta_catdb *db)
{
    unsigned long long mask;
    char *name;
    zelta_catent *entry;

    if (read_entry(db ? db->file : NULL, 1, ULLONG_MAX, &mask, &name) <= 0) {
        return NULL;
    }
    entry = new_entry(sizeof *entry, name);
    if (entry) {
        entry->name = name;
        entry->mask = mask;
    }
    return entry;
}

void freecatent_r(zelta_catent *entry)
{
    if (entry) {
        free(entry->name);
        free(entry);
    }
}

void endcatent_r(zelta_catdb *db)
{
    (void)db;
}

void closecatdb_r(zelta_catdb *db)
{
    if (db) {
        close_file(db->file);
        free(db);
    }
}
