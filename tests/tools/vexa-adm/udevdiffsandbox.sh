#!/bin/sh
# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Runs "udevadm test" for the same devices on several sets of rules files, in a private mount
# namespace of its own (/dev, /run and both rules directories are the namespace's own, as in
# udevsandbox.sh), so that what each set gives a device can be compared:
#   udevdiffsandbox.sh STOCK_DIR RULES_DIR...
# STOCK_DIR holds files for /usr/lib/udev/rules.d (may be empty), each RULES_DIR those for
# /etc/udev/rules.d. The devices: /dev/null, loop0, loop1, kvm when the host has it, and a
# USB stick (its USB device and its disk, a fake sysfs tree). Each device has an "add" event
# from a fresh node (root:root 0666, no udev database entry) and a "change" event after an
# earlier event of a device that a line controlled (its tags and old properties in udev's
# database). For each run:
#   BEGIN <rules dir> <devpath> <action>
#   ...what udevadm prints...
#   NODE <uid> <gid> <octal mode>
#   END
# "--check" only says why there can be no private namespace here, with exit 77.
set -eu
. "$(dirname "$0")/../../privatesystem.sh"
if [ "${1:-}" = --check ]; then
    private_check || exit $PRIVATE_SKIP
    command -v udevadm >/dev/null || { echo "needs udevadm"; exit $PRIVATE_SKIP; }
    exit 0
fi
private_enter "$0" "$@"
stock=$1
shift

. "$(dirname "$0")/udevprivate.sh"
udev_private_world
for file in "$stock"/*.rules; do
    [ -e "$file" ] && cp "$file" /usr/lib/udev/rules.d/
done
fake_usb_disk
export SYSTEMD_DEVICE_VERIFY_SYSFS=0

devices="/devices/virtual/mem/null /devices/virtual/block/loop0 /devices/virtual/block/loop1 $FAKE_USB_DEVPATH $FAKE_DISK_DEVPATH"
[ -e /sys/devices/virtual/misc/kvm/dev ] && devices="$devices /devices/virtual/misc/kvm"
for devpath in $devices; do
    name=$(sed -n 's/^DEVNAME=//p' "/sys$devpath/uevent")
    case "$name" in
    '' | /* | *..*) echo "SANDBOX: no usable device node name for $devpath" >&2; exit 70 ;;
    esac
    if ! [ -e "/dev/$name" ]; then
        type=c
        [ "$(basename "$(readlink "/sys$devpath/subsystem")")" = block ] && type=b
        numbers=$(cat "/sys$devpath/dev")
        mkdir -p "$(dirname "/dev/$name")"
        mknod -m 0666 "/dev/$name" "$type" "${numbers%%:*}" "${numbers##*:}"
    fi
done

# What udevd would have stored after an event of a device that a line controlled.
earlier='E:VEXA_DCC=1
E:VEXA_DEVICE=earlier
E:VEXA_MAC_LEVEL=9
G:systemd
G:vexa-dcc
Q:systemd
Q:vexa-dcc
V:1
'
for rules in "$@"; do
    rm -f /etc/udev/rules.d/*
    cp "$rules"/*.rules /etc/udev/rules.d/
    for devpath in $devices; do
        name=$(sed -n 's/^DEVNAME=//p' "/sys$devpath/uevent")
        kind=c
        [ "$(basename "$(readlink "/sys$devpath/subsystem")")" = block ] && kind=b
        for action in add change; do
            rm -rf /run/udev/data /run/udev/tags /dev/char /dev/block /dev/disk
            mkdir -p /run/udev/data
            chown 0:0 "/dev/$name"
            chmod 0666 "/dev/$name"
            if [ "$action" = change ]; then
                chown 65534:65534 "/dev/$name"
                chmod 0620 "/dev/$name"
                printf '%s' "$earlier" >"/run/udev/data/$kind$(cat "/sys$devpath/dev")"
            fi
            echo "BEGIN $rules $devpath $action"
            udevadm test --action="$action" "$devpath" 2>&1 || echo "SANDBOX: udevadm exited with $?"
            echo "NODE $(stat -c '%u %g %a' "/dev/$name")"
            echo "END"
        done
    done
done
