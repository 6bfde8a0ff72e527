#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# What the storage check adds to one mount: the check program as polkitd runs it for each
# decision (a new process each time), with device control off and on with a controlled device
# among 10,000 records; and the whole mount by an ordinary user through udisksctl (with the
# root's unmount after it) without the installed rule, with device control off, and on. Real
# udisksd and polkitd, as root in the private namespace of tests/integration/storage-test.sh.
#
#   storage-bench.sh <build dir configured with prefix /usr> [decisions [mounts [records]]]
#
# Defaults: 200 checks and 30 mounts per row, 10000 records. Meaningful figures need a
# build without sanitizers (-DCMAKE_BUILD_TYPE=Release); ctest runs a small smoke run, which
# fails when an answer is not the one expected. Prints one RESULT line per row.
set -uo pipefail

here=$(dirname "$0")
. "$here/../tests/privatesystem.sh"
if [ $# -lt 1 ]; then
    echo "usage: $0 <build dir> [decisions [mounts [records]]]" >&2
    exit 2
fi
private_enter "$0" "$(realpath "$1")" "${@:2}"
. "$here/../tests/integration/modulesystem.sh"
. "$here/../tests/integration/storagesystem.sh"
decisions=${2:-200}
mounts=${3:-30}
records=${4:-10000}

storage_private_system "$1"
log=$PRIVATE_SCRATCH/log
storage_users
trap storage_stop EXIT
trap 'exit 143' TERM INT HUP

truncate -s 64M "$PRIVATE_SCRATCH/stick.img" && mkfs.ext4 -q -F "$PRIVATE_SCRATCH/stick.img" || exit 1
storage_attach "$PRIVATE_SCRATCH/stick.img"
stick=$storage_device
# Records that match no device here, and the stick's, which lets the group use it.
others=$(python3 -c '
import json, sys
for i in range(int(sys.argv[1]) - 1):
    print(json.dumps({"name": "bench-%05d" % i, "enabled": True, "description": "", "expressions": ["KERNEL==benchdisk%05d" % i],
        "user": "root", "group": "disk", "mode": 0o660, "level": 0, "categories": 0, "success_audit": 0, "failure_audit": 0, "rules": []}) + ",")
' "$records")
storage_adm state enable
storage_commit "${others}$(storage_record stick "$stick" root dcc-group 0660)"
storage_event "$stick" add
lines=$(grep -c '^ENV' /etc/udev/rules.d/60-vexa-dcc.rules)

storage_grant_session storage-bench
rule=/usr/share/polkit-1/rules.d/10-vexa-dcc-storage.rules
private_start_system_bus "$log"
storage_start_udisks

failed=0
now_ns() { date +%s%N; }
check=/usr/libexec/vexa-storage-check
# checks_row <name> <expected answer> [program]: the mean time of one run of the check (or of
# the program, with the same arguments), as polkitd's user.
checks_row() {
    local start end i answer
    start=$(now_ns)
    for ((i = 0; i < decisions; i++)); do
        answer=$(setpriv --reuid=polkitd --regid=polkitd --clear-groups "${3:-$check}" dcc-member "$stick")
        [ "$answer" = "$2" ] || {
            echo "FAIL: $1: check $i answered \"$answer\", not \"$2\""
            failed=1
            return
        }
    done
    end=$(now_ns)
    echo "RESULT storage-check:$1: $(((end - start) / decisions / 1000)) us per check ($decisions checks)"
}
# mounts_row <name>: one mount by the user and its unmount by root, the median and mean of
# their times (a mount now and then waits for udevd, which handles every event of the host).
mounts_row() {
    local start end i times=()
    for ((i = 0; i < mounts; i++)); do
        start=$(now_ns)
        storage_mount dcc-member "$stick"
        end=$(now_ns)
        [ -n "$storage_mount_point" ] || {
            echo "FAIL: $1: mount $i: $storage_output"
            failed=1
            return
        }
        times+=($(((end - start) / 1000)))
        storage_unmount "$stick"
    done
    printf '%s\n' "${times[@]}" | sort -n | awk -v name="$1" -v n="$mounts" '
        { t[NR] = $1; sum += $1 }
        END { printf "RESULT storage-mount:%s: median %d us, mean %d us per mount (%d mounts)\n", name, t[int((NR + 1) / 2)], sum / NR, n }'
}
# polkitd reads its rules when they change; the rule's own decisions need a moment after that.
set_rule() {
    if [ "$1" = installed ]; then
        [ -e "$rule.away" ] && mv "$rule.away" "$rule"
    else
        mv "$rule" "$rule.away"
    fi
    sleep 1.5
}

echo "device $stick, $lines lines in force for $records records"
set_rule absent
mounts_row "without the rule"
set_rule installed
checks_row "a program that does nothing (the start of a process)" "" /bin/true
storage_adm state disable
checks_row "device control off" uncontrolled
mounts_row "device control off"
storage_adm state enable
storage_event "$stick"
checks_row "device control on, $records records, controlled device" allowed
mounts_row "device control on, $records records, controlled device"
# The rule reached the check: another user is refused.
storage_mount dcc-other "$stick"
if [ -n "$storage_mount_point" ]; then
    echo "FAIL: the check does not decide on $stick: mounted for dcc-other"
    failed=1
    storage_unmount "$stick"
fi
exit $failed
