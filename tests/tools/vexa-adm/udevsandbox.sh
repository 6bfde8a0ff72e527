#!/bin/sh
# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Runs "udevadm test" on a set of rules files without touching the host: it must be started
# inside a fresh mount namespace (unshare -m). /dev, /run and both rules directories become
# empty tmpfs mounts of this namespace only; the one device node udevadm may change is a
# fresh /dev/null made here.
# Arguments: directory with the rules files to install, device path under /sys.
set -eu
rules=$1
devpath=$2

mount --make-rprivate /
mount -t tmpfs -o mode=0755 devicerules-dev /dev
# Never go on unless /dev really is our own tmpfs now.
[ "$(stat -f -c %T /dev)" = tmpfs ] || { echo "SANDBOX: /dev is not a private tmpfs" >&2; exit 70; }
mknod -m 0666 /dev/null c 1 3
mount -t tmpfs -o mode=0755 devicerules-run /run
mkdir /run/udev
mount -t tmpfs -o mode=0755 devicerules-rules /etc/udev/rules.d
mount -t tmpfs -o mode=0755 devicerules-rules /usr/lib/udev/rules.d
if [ -d /lib/udev/rules.d ] && ! [ /lib/udev/rules.d -ef /usr/lib/udev/rules.d ]; then
    mount -t tmpfs -o mode=0755 devicerules-rules /lib/udev/rules.d
fi
cp "$rules"/*.rules /etc/udev/rules.d/

udevadm test --action=add "$devpath" 2>&1 || echo "SANDBOX: udevadm exited with $?"
echo "SANDBOX-NODE $(stat -c '%u %g %a' /dev/null)"
