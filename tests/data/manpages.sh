#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# The manual pages render without a warning, and each documents exactly the exit codes
# that its tool's --help names. Where a tool's exit codes header is given, those are the
# values it defines ("static constexpr int Name = number;"), so that none is written down
# twice.
#   manpages.sh <manual page directory> <tool>[=<exit codes header>]...
set -uo pipefail

pages=$1
shift
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

for argument in "$@"; do
    tool=${argument%%=*}
    header=
    [ "$tool" = "$argument" ] || header=${argument#*=}
    name=$(basename "$tool")
    page=$pages/$name.8
    if ! [ -f "$page" ]; then
        fail "$name has no manual page $page"
        continue
    fi
    warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 "$page" 2>&1)
    [ -z "$warnings" ] && echo "ok: $name.8 renders without warnings" || fail "$name.8: $warnings"

    help=$("$tool" --help 2>&1) || fail "$name --help exited $?"
    # "exit codes: 0 success, 1 off, ..., 77 ...": the number that starts each item.
    from_help=$(printf '%s\n' "$help" | tr '\n' ' ' | sed -n 's/.*exit codes: //p' | tr ',;' '\n\n' |
        sed -nE 's/^ *([0-9]+) .*/\1/p' | sort -n | uniq | tr '\n' ' ')
    # The ".B <code>" tags of the EXIT STATUS section.
    from_page=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' "$page" | sed -nE 's/^\.B ([0-9]+)$/\1/p' | sort -n | uniq | tr '\n' ' ')
    if [ -n "$from_help" ] && [ "$from_help" = "$from_page" ]; then
        echo "ok: $name.8 documents the exit codes of --help: $from_help"
    else
        fail "$name: --help names exit codes '$from_help', the manual page '$from_page'"
    fi
    if [ -n "$header" ]; then
        from_header=$(sed -nE 's/^ *static constexpr int [A-Za-z]+ = ([0-9]+);.*/\1/p' "$header" | sort -n | uniq | tr '\n' ' ')
        if [ -n "$from_header" ] && [ "$from_header" = "$from_help" ] && [ "$from_header" = "$from_page" ]; then
            echo "ok: $name --help and $name.8 name the exit codes of $(basename "$header"): $from_header"
        else
            fail "$name: $(basename "$header") has exit codes '$from_header', --help '$from_help', the manual page '$from_page'"
        fi
    fi
done

echo "$failures failed"
[ "$failures" -eq 0 ]
