#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# vexa-adm's bash completion: installed where bash-completion loads it on demand, and it
# offers the commands, options and record names that the tool takes.
#   completion.sh <completion file> <build dir>
set -uo pipefail

completion=$1
build=$2
failures=0
pass() { echo "ok: $*"; }
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
directory=$(pkg-config --variable=completionsdir bash-completion 2>/dev/null)
directory=${directory:-/usr/share/bash-completion/completions}
if DESTDIR=$stage cmake --install "$build" >"$stage.log" 2>&1 && [ -f "$stage$directory/vexa-adm" ]; then
    pass "installed as $directory/vexa-adm"
else
    fail "not installed as $directory/vexa-adm: $(grep -i completion "$stage.log")"
fi
rm -f "$stage.log"

. /usr/share/bash-completion/bash_completion
. "$completion"
# The completion lists records with the tool; this one holds two devices and a rule.
vexa-adm() {
    case "$1 $2" in
    "device list") printf 'NAME  ENABLED  OWNER  MODE  RULES\nstick  yes  root:disk  0640  usb\nnvme  yes  root:disk  0640  -\n' ;;
    "rule list") printf 'NAME  ENABLED  EXPRESSIONS\nusb  yes  SUBSYSTEM==usb\n' ;;
    esac
}

# complete <expected> <words...>: completes the last word.
complete_line() {
    local expected=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _vexa_adm vexa-adm "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local actual
    actual=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
    if [ "$actual" = "$expected" ]; then
        pass "'$*' completes to '$expected'"
    else
        fail "'$*' completes to '$actual', not '$expected'"
    fi
}

complete_line "device" vexa-adm dev
complete_line "--help apply commit device export match rule state status undo-pending unlisted" vexa-adm ''
complete_line "--help --keep-connected --list-connected allow confirm revert storage usb" vexa-adm unlisted ''
complete_line "--json" vexa-adm unlisted --list-connected ''
complete_line "--keep-connected" vexa-adm unlisted usb --k
complete_line "--json" vexa-adm match /dev/null ''
complete_line "confirm disable enable revert" vexa-adm state ''
complete_line "--confirm-within --json" vexa-adm state enable ''
complete_line "--json" vexa-adm state disable ''
complete_line "--json" vexa-adm commit ''
complete_line "--all" vexa-adm undo-pending ''
complete_line "--confirm-within --keep-connected --only" vexa-adm unlisted storage ''
complete_line "--keep-connected --only" vexa-adm unlisted allow ''
complete_line "" vexa-adm unlisted usb --confirm-within ''
complete_line "" vexa-adm unlisted confirm ''
complete_line "--help add list remove show update" vexa-adm rule ''
complete_line "nvme stick" vexa-adm device update ''
complete_line "usb" vexa-adm device add d --rule ''
complete_line "--enable --expression" vexa-adm device add d --user root --e
complete_line "--failure-audit" vexa-adm device update stick --fa
complete_line "--name --no-commit" vexa-adm rule update usb --n
complete_line "--dry-run" vexa-adm apply policy.json --d
complete_line "" vexa-adm device add d --expression ''

echo "$failures failed"
[ "$failures" -eq 0 ]
