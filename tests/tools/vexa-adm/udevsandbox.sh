#!/bin/sh
# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Runs "udevadm test" on a set of rules files without touching the host, in a private mount
# namespace of its own. /dev and /run become empty tmpfs mounts of this namespace only, /etc
# an overlay whose changes stay in that /run, and both rules directories
# empty tmpfs mounts; the only device nodes udevadm may change are made fresh here (mode 0666):
# /dev/null and the node of the device under test.
#
# Arguments: directory with rules files to install in /etc/udev/rules.d (may hold none; its
# subdirectory "stock", if any, holds files for /usr/lib/udev/rules.d), device path under /sys,
# and optionally a directory with a device database plus the vexa-adm program: the database
# is put at /etc/vexa and "vexa-adm state enable" writes the rules before udevadm reads them.
# "--check" only says why there can be no private namespace here, with exit 77.
set -eu
. "$(dirname "$0")/../../privatesystem.sh"
if [ "${1:-}" = --check ]; then
    private_check || exit $PRIVATE_SKIP
    exit 0
fi
private_enter "$0" "$@"
rules=$1
devpath=$2
database=${3:-}
program=${4:-}

mount -t tmpfs -o mode=0755 devicerules-dev /dev
# Never go on unless /dev really is our own tmpfs now.
[ "$(stat -f -c %T /dev)" = tmpfs ] || { echo "SANDBOX: /dev is not a private tmpfs" >&2; exit 70; }
mknod -m 0666 /dev/null c 1 3
# The node of the device under test, by the name and numbers the kernel gives it.
devname=$(sed -n 's/^DEVNAME=//p' "/sys$devpath/uevent")
case "$devname" in
'' | /* | *..*) echo "SANDBOX: no usable device node name for $devpath" >&2; exit 70 ;;
esac
if ! [ -e "/dev/$devname" ]; then
    mkdir -p "$(dirname "/dev/$devname")"
    type=c
    [ "$(basename "$(readlink "/sys$devpath/subsystem")")" = block ] && type=b
    numbers=$(cat "/sys$devpath/dev")
    mknod -m 0666 "/dev/$devname" "$type" "${numbers%%:*}" "${numbers##*:}"
fi
private_overlay /etc
mount -t tmpfs -o mode=0755 devicerules-rules /etc/udev/rules.d
mount -t tmpfs -o mode=0755 devicerules-rules /usr/lib/udev/rules.d
if [ -d /lib/udev/rules.d ] && ! [ /lib/udev/rules.d -ef /usr/lib/udev/rules.d ]; then
    mount -t tmpfs -o mode=0755 devicerules-rules /lib/udev/rules.d
fi
for file in "$rules"/*.rules; do
    [ -e "$file" ] && cp "$file" /etc/udev/rules.d/
done
for file in "$rules"/stock/*.rules; do
    [ -e "$file" ] && cp "$file" /usr/lib/udev/rules.d/
done

if [ -n "$program" ]; then
    mkdir -p /etc/vexa
    cp "$database"/*.json /etc/vexa/
    status=0
    "$program" state enable || status=$?
    echo "SANDBOX-ADM-EXIT $status"
fi

udevadm test --action=add "$devpath" 2>&1 || echo "SANDBOX: udevadm exited with $?"
echo "SANDBOX-NODE $(stat -c '%u %g %a' "/dev/$devname")"
