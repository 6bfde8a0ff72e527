# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Sourced inside a private mount namespace (after private_enter), by the scripts that run
# "udevadm test" there.

# udev_private_world: udevadm may change nothing of the host. /dev becomes an empty tmpfs with
# only /dev/null, /etc an overlay, /run a fresh tmpfs with udev's database directory, and both
# rules directories empty tmpfs mounts.
udev_private_world() {
    mount -t tmpfs -o mode=0755 devicerules-dev /dev
    # Never go on unless /dev really is our own tmpfs now.
    [ "$(stat -f -c %T /dev)" = tmpfs ] || { echo "SANDBOX: /dev is not a private tmpfs" >&2; exit 70; }
    mknod -m 0666 /dev/null c 1 3
    private_overlay /etc
    mkdir -p /run/udev/data
    mount -t tmpfs -o mode=0755 devicerules-rules /etc/udev/rules.d
    mount -t tmpfs -o mode=0755 devicerules-rules /usr/lib/udev/rules.d
    if [ -d /lib/udev/rules.d ] && ! [ /lib/udev/rules.d -ef /usr/lib/udev/rules.d ]; then
        mount -t tmpfs -o mode=0755 devicerules-rules /lib/udev/rules.d
    fi
}

# fake_usb_disk: a USB stick as the kernel shows it (the USB
# device 1-1 with its vendor, product and serial, and its disk "sda"), on a tmpfs over
# /sys/devices/software, which udevadm never needs; these machines have no such device.
# Sets FAKE_USB_DEVPATH and FAKE_DISK_DEVPATH (paths under /sys) and makes both nodes in /dev,
# which must be the namespace's own tmpfs. udevadm needs SYSTEMD_DEVICE_VERIFY_SYSFS=0 to
# take a device outside sysfs. Majors 8 and 189 have no driver here: nothing opens the nodes.
fake_usb_disk() {
    _fake_top=/sys/devices/software
    mount -t tmpfs -o mode=0755 devicerules-sysfs "$_fake_top" || return 1
    mkdir -p "$_fake_top/bus/usb" "$_fake_top/bus/scsi" "$_fake_top/class/block"
    _fake_usb=$_fake_top/vexa-usb/usb1/1-1
    _fake_scsi=$_fake_usb/1-1:1.0/host0/target0:0:0/0:0:0:0
    _fake_disk=$_fake_scsi/block/sda
    mkdir -p "$_fake_disk"
    ln -s "$_fake_top/bus/usb" "$_fake_usb/subsystem"
    printf 'MAJOR=189\nMINOR=1\nDEVNAME=bus/usb/001/002\nDEVTYPE=usb_device\nPRODUCT=951/1666/100\n' >"$_fake_usb/uevent"
    printf '189:1\n' >"$_fake_usb/dev"
    printf '0951\n' >"$_fake_usb/idVendor"
    printf '1666\n' >"$_fake_usb/idProduct"
    printf 'E0D55EA573F1E4B1A9\n' >"$_fake_usb/serial"
    ln -s "$_fake_top/bus/scsi" "$_fake_scsi/subsystem"
    printf 'DEVTYPE=scsi_device\n' >"$_fake_scsi/uevent"
    ln -s "$_fake_top/class/block" "$_fake_disk/subsystem"
    printf 'MAJOR=8\nMINOR=0\nDEVNAME=sda\nDEVTYPE=disk\n' >"$_fake_disk/uevent"
    printf '8:0\n' >"$_fake_disk/dev"
    printf '31116288\n' >"$_fake_disk/size"
    mkdir -p /dev/bus/usb/001
    mknod -m 0666 /dev/sda b 8 0
    mknod -m 0666 /dev/bus/usb/001/002 c 189 1
    FAKE_USB_DEVPATH=${_fake_usb#/sys}
    FAKE_DISK_DEVPATH=${_fake_disk#/sys}
}
