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
#
# A device that was connected before, for "change" events and "status", through the
# environment: SANDBOX_ACTION (default add; several, separated by spaces, run one after the
# other), SANDBOX_NODE ("uid:gid mode" of its node before
# the event), SANDBOX_UDEV_DATA (udev's database entry for it, as udevd would have written it),
# SANDBOX_ADM (the vexa-adm arguments instead of "state enable"), SANDBOX_STATUS (when set,
# "vexa-adm status --json", or "status" for "text", runs as an ordinary user before and after
# the event), SANDBOX_MATCH (when set, "vexa-adm match /sys<devpath> --json", or without
# --json for "text", runs as an ordinary user before the event), SANDBOX_FAKE_SYSFS (when set, the fake USB devices of
# fakesysfs.sh are there to test), SANDBOX_AFTER (vexa-adm arguments run as root after the
# events).
# Devices these machines lack: SANDBOX_FAKE_TREE names a directory whose "platform" is copied
# onto a tmpfs over /sys/devices/platform (a device without DEVNAME, such as a USB interface,
# gets no node) and whose "bus" and "class", when there, replace /sys/bus and /sys/class, so
# that listing devices finds the fake ones (and only them), as do the links of /sys/dev then;
# the "authorized" files are printed
# after the events. SANDBOX_UDEV_DATA_DIR holds more entries of udev's database (for the
# parents), copied into /run/udev/data. SANDBOX_ACTION=none sends no event. SANDBOX_AFTER may
# hold several argument lists, one a line. SANDBOX_FAKE_UDEVD (when set) makes udevd seem to
# run for the SANDBOX_AFTER commands: a socket where udevadm finds udevd, and in place of
# udevadm a script that only records its arguments, printed as SANDBOX-UDEVADM lines.
set -eu
. "$(dirname "$0")/../../privatesystem.sh"
if [ "${1:-}" = --check ]; then
    private_check || exit $PRIVATE_SKIP
    exit 0
fi
private_enter "$0" "$@"
if [ -n "${SANDBOX_FAKE_TREE:-}" ]; then
    mount -t tmpfs -o mode=0755 devicerules-sysfs /sys/devices/platform
    [ "$(stat -f -c %T /sys/devices/platform)" = tmpfs ] || { echo "SANDBOX: the fake sysfs is not a private tmpfs" >&2; exit 70; }
    cp -a "$SANDBOX_FAKE_TREE"/platform/. /sys/devices/platform/
    for top in bus class; do
        [ -d "$SANDBOX_FAKE_TREE/$top" ] || continue
        mount -t tmpfs -o mode=0755 devicerules-sysfs "/sys/$top"
        cp -a "$SANDBOX_FAKE_TREE/$top"/. "/sys/$top/"
    done
    # With the listing, the numbers' links: libudev finds a device that a tag selects by them.
    if [ -d "$SANDBOX_FAKE_TREE/class" ]; then
        mount -t tmpfs -o mode=0755 devicerules-sysfs /sys/dev
        mkdir /sys/dev/block /sys/dev/char
        find /sys/devices/platform -name dev -type f | while read -r number; do
            device=${number%/dev}
            kind=char
            [ "$(basename "$(readlink "$device/subsystem")")" = block ] && kind=block
            ln -s "$device" "/sys/dev/$kind/$(cat "$number")"
        done
    fi
    export SYSTEMD_DEVICE_VERIFY_SYSFS=0
fi
rules=$1
devpath=$2
database=${3:-}
program=${4:-}

mount -t tmpfs -o mode=0755 devicerules-dev /dev
# Never go on unless /dev really is our own tmpfs now.
[ "$(stat -f -c %T /dev)" = tmpfs ] || { echo "SANDBOX: /dev is not a private tmpfs" >&2; exit 70; }
mknod -m 0666 /dev/null c 1 3
if [ -n "${SANDBOX_FAKE_SYSFS:-}" ]; then
    . "$(dirname "$0")/fakesysfs.sh"
    fake_sysfs_usb
fi
# The node of the device under test, by the name and numbers the kernel gives it.
devname=$(sed -n 's/^DEVNAME=//p' "/sys$devpath/uevent")
case "$devname" in
'')
    [ -n "${SANDBOX_FAKE_TREE:-}" ] || { echo "SANDBOX: no usable device node name for $devpath" >&2; exit 70; }
    devname=null
    ;;
/* | *..*) echo "SANDBOX: no usable device node name for $devpath" >&2; exit 70 ;;
esac
if ! [ -e "/dev/$devname" ]; then
    mkdir -p "$(dirname "/dev/$devname")"
    type=c
    [ "$(basename "$(readlink "/sys$devpath/subsystem")")" = block ] && type=b
    numbers=$(cat "/sys$devpath/dev")
    mknod -m 0666 "/dev/$devname" "$type" "${numbers%%:*}" "${numbers##*:}"
fi
if [ -n "${SANDBOX_NODE:-}" ]; then
    chown "${SANDBOX_NODE% *}" "/dev/$devname"
    chmod "${SANDBOX_NODE#* }" "/dev/$devname"
fi
private_overlay /etc
mkdir -p /run/udev/data
if [ -n "${SANDBOX_UDEV_DATA_DIR:-}" ]; then
    cp "$SANDBOX_UDEV_DATA_DIR"/* /run/udev/data/
fi
if [ -n "${SANDBOX_UDEV_DATA:-}" ]; then
    kind=c
    [ "$(basename "$(readlink "/sys$devpath/subsystem")")" = block ] && kind=b
    printf '%s' "$SANDBOX_UDEV_DATA" > "/run/udev/data/$kind$(cat "/sys$devpath/dev")"
fi
# udev indexes every tag of an entry under /run/udev/tags, where libudev and udevadm trigger
# look for the devices a tag match selects.
for entry in /run/udev/data/*; do
    [ -f "$entry" ] || continue
    sed -n 's/^G://p' "$entry" | while read -r tag; do
        mkdir -p "/run/udev/tags/$tag" && : >"/run/udev/tags/$tag/$(basename "$entry")"
    done
done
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

# What an ordinary user sees; the program is copied where that user can run it.
as_user() {
    cp "$program" /run/vexa-adm
    chmod 0755 /run/vexa-adm
    setpriv --reuid=nobody --regid=nogroup --clear-groups /run/vexa-adm "$@"
}
status_as_user() {
    echo "SANDBOX-STATUS-BEGIN"
    code=0
    format=--json
    [ "$SANDBOX_STATUS" = text ] && format=
    # shellcheck disable=SC2086 # no word when empty
    as_user status $format || code=$?
    echo "SANDBOX-STATUS-END $code"
}

if [ -n "$program" ]; then
    mkdir -p /etc/vexa
    for file in "$database"/*.json "$database"/device-control "$database"/unlisted-devices; do
        [ -e "$file" ] && cp "$file" /etc/vexa/
    done
    status=0
    # shellcheck disable=SC2086 # the arguments are words
    "$program" ${SANDBOX_ADM:-state enable} || status=$?
    echo "SANDBOX-ADM-EXIT $status"
    [ -n "${SANDBOX_STATUS:-}" ] && status_as_user
    if [ -n "${SANDBOX_MATCH:-}" ]; then
        echo "SANDBOX-MATCH-BEGIN"
        code=0
        format=--json
        [ "$SANDBOX_MATCH" = text ] && format=
        # shellcheck disable=SC2086 # no word when empty
        as_user match "/sys$devpath" $format || code=$?
        echo "SANDBOX-MATCH-END $code"
    fi
fi

# One event after the other, as udevd handles the events of one device; each stores the
# device in udev's database, which the next one reads.
for action in ${SANDBOX_ACTION:-add}; do
    [ "$action" = none ] && break
    udevadm test --action="$action" "$devpath" 2>&1 || echo "SANDBOX: udevadm exited with $?"
    echo "SANDBOX-NODE-AFTER $action $(stat -c '%u %g %a' "/dev/$devname")"
done
echo "SANDBOX-NODE $(stat -c '%u %g %a' "/dev/$devname")"
if [ -n "${SANDBOX_FAKE_TREE:-}" ]; then
    find /sys/devices/platform -name authorized | while read -r file; do
        echo "SANDBOX-AUTHORIZED $(basename "$(dirname "$file")") $(cat "$file")"
    done
fi
if [ -n "${SANDBOX_FAKE_UDEVD:-}" ]; then
    python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET).bind(sys.argv[1])' /run/udev/control
    printf '#!/bin/sh\necho "$*" >>/run/sandbox-udevadm.args\n' >/run/sandbox-udevadm
    chmod 0755 /run/sandbox-udevadm
    # This namespace's mounts only: the host's udevadm stays as it is.
    mount --bind /run/sandbox-udevadm /usr/bin/udevadm
fi
if [ -n "$program" ] && [ -n "${SANDBOX_AFTER:-}" ]; then
    printf '%s\n' "$SANDBOX_AFTER" | while read -r arguments; do
        [ -n "$arguments" ] || continue
        echo "SANDBOX-AFTER-BEGIN"
        code=0
        # shellcheck disable=SC2086 # the arguments are words
        "$program" $arguments 2>&1 </dev/null || code=$?
        echo "SANDBOX-AFTER-END $code"
    done
fi
if [ -n "$program" ] && [ -n "${SANDBOX_STATUS:-}" ]; then
    status_as_user
fi
if [ -n "${SANDBOX_FAKE_UDEVD:-}" ] && [ -e /run/sandbox-udevadm.args ]; then
    sed 's/^/SANDBOX-UDEVADM /' /run/sandbox-udevadm.args
fi
