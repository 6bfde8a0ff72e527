#!/bin/sh
# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# What a rules file costs the real "udevadm test", in a private mount namespace of its own
# (the host's /dev, /run and rules directories are never touched, as in the udevadm test):
#   bench/udevcost.sh RUNS FILE...
# For each rules file and each device below, udevadm runs RUNS times with that file alone in
# /etc/udev/rules.d (no stock rules: their builtins would only add noise) and prints
#   RESULT <file name> <device> <median wall ms> <largest peak RSS in KiB> <median event ms>
# and once, with no rules file at all, the row for "none". The event time is that of the
# rules alone, without the parse: in a run under strace, from udevadm's look into its database
# for the device (before the rules) to its opening the device node (after them). The devices: /dev/null, which no
# line of ours can match, and a USB disk "sda" in a fake sysfs tree, which gets past
# KERNEL=="sd*". "--check" says why there can be no private namespace here, with exit 77.
set -eu
. "$(dirname "$0")/../tests/privatesystem.sh"
if [ "${1:-}" = --check ]; then
    private_check || exit $PRIVATE_SKIP
    for tool in udevadm strace /usr/bin/time; do
        command -v "$tool" >/dev/null || { echo "needs $tool"; exit $PRIVATE_SKIP; }
    done
    exit 0
fi
private_enter "$0" "$@"
runs=$1
shift

. "$(dirname "$0")/../tests/tools/vexa-adm/udevprivate.sh"
udev_private_world
fake_usb_disk
export SYSTEMD_DEVICE_VERIFY_SYSFS=0
diskpath=$FAKE_DISK_DEVPATH

# One sample of a row: the wall time in microseconds and the peak resident size in KiB, appended
# to the row's file.
sample() {
    start=$(date +%s%N)
    /usr/bin/time -f %M -o /run/udevcost-rss udevadm test --action=add "$2" >/dev/null 2>&1
    end=$(date +%s%N)
    strace -ttt -e trace=openat -o /run/udevcost-trace udevadm test --action=add "$2" >/dev/null 2>&1
    event=$(awk -v node="\"/dev/$3\"" '
        /openat\(AT_FDCWD, "\/run\/udev\/data\/[bc][0-9]/ && !begin { begin = $1 }
        begin && index($0, node) { print int(($1 - begin) * 1000000); exit }' /run/udevcost-trace)
    [ -n "$event" ] || { echo "UDEVCOST: no event window in the trace of $1" >&2; exit 1; }
    echo "$(((end - start) / 1000)) $(tail -n 1 /run/udevcost-rss) $event" >>"/run/udevcost-rows/$1"
}

# udevadm must read the file, and every rule line without a complaint, and handle both
# devices, or the figures are those of a broken run.
check_read() {
    for devpath in /devices/virtual/mem/null "$diskpath"; do
        output=$(udevadm test --action=add "$devpath" 2>&1) || { echo "UDEVCOST: udevadm failed on $devpath:" >&2; echo "$output" >&2; exit 1; }
        echo "$output" | grep -qx "DEVPATH=$devpath" || { echo "UDEVCOST: udevadm did not handle $devpath:" >&2; echo "$output" >&2; exit 1; }
    done
    [ -z "$1" ] || echo "$output" | grep -qx "Reading rules file: /etc/udev/rules.d/60-vexa-dcc.rules" || { echo "UDEVCOST: udevadm did not read $1" >&2; exit 1; }
    complaints=$(echo "$output" | grep -E '^/etc/udev/rules\.d/[^ ]*\.rules:[0-9]+ ' | head -n 3)
    if [ -n "$complaints" ]; then
        echo "UDEVCOST: udevadm complains about $1:" >&2
        echo "$complaints" >&2
        exit 1
    fi
}

# The file in force is a link, so that the runs of all files can take turns: a machine that
# slows down for a while then slows every file alike.
use() {
    rm -f /etc/udev/rules.d/60-vexa-dcc.rules
    [ -z "$1" ] || ln -s "$(realpath "$1")" /etc/udev/rules.d/60-vexa-dcc.rules
}
mkdir -p /run/udevcost-rows
use ""
check_read ""
for file in "$@"; do
    use "$file"
    check_read "$file"
done
i=0
while [ "$i" -lt "$runs" ]; do
    for file in "" "$@"; do
        use "$file"
        name=$(basename "${file:-none}" .rules)
        sample "$name null" /devices/virtual/mem/null null
        sample "$name disk" "$diskpath" sda
    done
    i=$((i + 1))
done
# The median times of each row and its largest peak size.
median() {
    sort -n -k "$1" "$2" | awk -v k="$1" '{ v[NR] = $k } END { printf "%.3f", v[int((NR + 1) / 2)] / 1000 }'
}
for file in "" "$@"; do
    name=$(basename "${file:-none}" .rules)
    for device in null disk; do
        rows="/run/udevcost-rows/$name $device"
        echo "RESULT $name $device $(median 1 "$rows") $(sort -n -k 2 "$rows" | tail -n 1 | cut -d ' ' -f 2) $(median 3 "$rows")"
    done
done
