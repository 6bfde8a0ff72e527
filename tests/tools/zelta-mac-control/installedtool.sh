#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Runs the built zelta-mac-control against the real /etc/zelta, inside a private mount
# namespace with an overlay over /etc, so the host's setting never changes.
# Usage: installedtool.sh <path of zelta-mac-control>; exit 77 when it cannot isolate itself.
set -euo pipefail

. "$(dirname "$0")/../../privatesystem.sh"
private_enter "$0" "$@"
built=$1

private_overlay /etc
scratch=$PRIVATE_SCRATCH
# A copy that an unprivileged user may run too.
chmod 755 "$scratch"
tool="$scratch/zelta-mac-control"
cp "$built" "$tool"

failures=0
expect() {
    local expected=$1 description=$2
    shift 2
    local code=0
    "$@" >"$scratch/out" 2>"$scratch/err" || code=$?
    if [ "$code" -ne "$expected" ]; then
        echo "FAIL: $description: exit $code, expected $expected; stderr: $(cat "$scratch/err")"
        failures=$((failures + 1))
    else
        echo "ok: $description"
    fi
}

rm -rf /etc/zelta
expect 1 "no setting: is-enabled says off" "$tool" is-enabled
expect 0 "enable" "$tool" enable
expect 0 "is-enabled after enable" "$tool" is-enabled
if [ "$(stat -c '%a %U %G' /etc/zelta/mac-control)" != "644 root root" ] || [ "$(stat -c '%a %U' /etc/zelta)" != "755 root" ]; then
    echo "FAIL: setting file or directory: $(stat -c '%n %a %U %G' /etc/zelta /etc/zelta/mac-control)"
    failures=$((failures + 1))
fi
grep -qx 'enabled=1' /etc/zelta/mac-control || { echo "FAIL: no enabled=1 line"; failures=$((failures + 1)); }
expect 77 "disable refused for an unprivileged user" setpriv --reuid=65534 --regid=65534 --clear-groups "$tool" disable
grep -q "only root may switch" "$scratch/err" || { echo "FAIL: no refusal message"; failures=$((failures + 1)); }
expect 0 "is-enabled for an unprivileged user, still on" setpriv --reuid=65534 --regid=65534 --clear-groups "$tool" is-enabled
expect 0 "disable" "$tool" disable
expect 1 "is-enabled after disable" "$tool" is-enabled
expect 0 "--help for an unprivileged user" setpriv --reuid=65534 --regid=65534 --clear-groups "$tool" --help
grep -q '^usage: zelta-mac-control ' "$scratch/out" || { echo "FAIL: no usage on standard output"; failures=$((failures + 1)); }
expect 64 "no command" "$tool"
grep -q '^usage: zelta-mac-control ' "$scratch/err" || { echo "FAIL: no usage line"; failures=$((failures + 1)); }

echo "$failures failed"
[ "$failures" -eq 0 ]
