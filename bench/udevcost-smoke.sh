#!/bin/sh
# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# The udev-cost benchmark at a small size, once per row: its files are written, udevadm reads
# each of them without a complaint (bench/udevcost.sh fails otherwise), and every row has a
# time and a peak size.
#   bench/udevcost-smoke.sh UDEVCOSTFILES
set -eu
here=$(dirname "$0")
reason=$(sh "$here/udevcost.sh" --check) || { echo "SKIPPED: $reason"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$1" "$dir" 200 20
out=$(sh "$here/udevcost.sh" 1 "$dir/ours-200.rules" "$dir/ours-200-parse.rules" "$dir/hand-200.rules")
echo "$out"
rows=$(echo "$out" | awk '$1 == "RESULT" && $4 > 0 && $5 > 0' | wc -l)
# none, and three files, each for two devices.
[ "$rows" -eq 8 ] || { echo "FAIL: expected 8 measured rows, got $rows"; exit 1; }
echo "ok"
