# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Sourced by udevsandbox.sh, inside its private mount namespace: a USB device that these
# machines lack, for udevadm and libudev to read as if the kernel had made it. A tmpfs of this
# namespace only hides /sys/devices/platform; on it stand a host controller, its root hub,
# a GPS receiver plugged into it, the receiver's interface and its tty:
#
#   /devices/platform/vexa-xhci.0                                 platform, driver xhci-hcd
#   /devices/platform/vexa-xhci.0/usb9                            usb_device 1d6b:0002, node bus/usb/009/001
#   /devices/platform/vexa-xhci.0/usb9/9-1                        usb_device 1546:01a7, node bus/usb/009/002
#   /devices/platform/vexa-xhci.0/usb9/9-1/9-1:1.0                usb_interface, driver cdc_acm
#   /devices/platform/vexa-xhci.0/usb9/9-1/9-1:1.0/tty/ttyACM9    tty, node ttyACM9
#
# The receiver's serial number ends in a space, as some devices' do. systemd reads a device
# outside sysfs only with SYSTEMD_DEVICE_VERIFY_SYSFS=0, which fake_sysfs_usb exports.

# fake_sysfs_file <file> <contents>: the file with the contents and a newline, as sysfs gives.
fake_sysfs_file() {
    printf '%s\n' "$2" > "$1"
}

# fake_sysfs_device <dir> <subsystem> <driver or -> <uevent lines>: a device directory whose
# links name its subsystem and driver (only their last part counts, so they need not resolve).
fake_sysfs_device() {
    mkdir -p "$1"
    ln -s "/sys/bus/$2" "$1/subsystem"
    [ "$3" = - ] || ln -s "/sys/bus/$2/drivers/$3" "$1/driver"
    printf '%s' "$4" > "$1/uevent"
}

fake_sysfs_usb() {
    mount -t tmpfs -o mode=0755 devicerules-sysfs /sys/devices/platform
    [ "$(stat -f -c %T /sys/devices/platform)" = tmpfs ] || { echo "SANDBOX: /sys/devices/platform is not a private tmpfs" >&2; exit 70; }
    export SYSTEMD_DEVICE_VERIFY_SYSFS=0
    : > /sys/devices/platform/uevent

    controller=/sys/devices/platform/vexa-xhci.0
    fake_sysfs_device "$controller" platform xhci-hcd "DRIVER=xhci-hcd
MODALIAS=platform:xhci-hcd
"
    fake_sysfs_file "$controller/modalias" platform:xhci-hcd

    hub=$controller/usb9
    fake_sysfs_device "$hub" usb usb "MAJOR=189
MINOR=1024
DEVNAME=bus/usb/009/001
DEVTYPE=usb_device
DRIVER=usb
PRODUCT=1d6b/2/601
TYPE=9/0/1
BUSNUM=009
DEVNUM=001
"
    fake_sysfs_file "$hub/dev" 189:1024
    fake_sysfs_file "$hub/idVendor" 1d6b
    fake_sysfs_file "$hub/idProduct" 0002
    fake_sysfs_file "$hub/product" "xHCI Host Controller"
    fake_sysfs_file "$hub/serial" vexa-xhci.0
    fake_sysfs_file "$hub/bDeviceClass" 09
    fake_sysfs_file "$hub/removable" unknown
    fake_sysfs_file "$hub/configuration" ""

    receiver=$hub/9-1
    fake_sysfs_device "$receiver" usb usb "MAJOR=189
MINOR=1025
DEVNAME=bus/usb/009/002
DEVTYPE=usb_device
DRIVER=usb
PRODUCT=1546/1a7/100
TYPE=2/0/0
BUSNUM=009
DEVNUM=002
"
    fake_sysfs_file "$receiver/dev" 189:1025
    fake_sysfs_file "$receiver/idVendor" 1546
    fake_sysfs_file "$receiver/idProduct" 01a7
    fake_sysfs_file "$receiver/manufacturer" "u-blox AG - www.u-blox.com"
    fake_sysfs_file "$receiver/product" "u-blox 7 - GPS/GNSS Receiver"
    fake_sysfs_file "$receiver/serial" "VEXA0001 "
    fake_sysfs_file "$receiver/bDeviceClass" 02
    fake_sysfs_file "$receiver/removable" removable

    interface=$receiver/9-1:1.0
    fake_sysfs_device "$interface" usb cdc_acm "DEVTYPE=usb_interface
DRIVER=cdc_acm
PRODUCT=1546/1a7/100
TYPE=2/0/0
INTERFACE=2/2/1
MODALIAS=usb:v1546p01A7d0100dc02dsc00dp00ic02isc02ip01in00
"
    fake_sysfs_file "$interface/bInterfaceClass" 02
    fake_sysfs_file "$interface/bInterfaceNumber" 00
    fake_sysfs_file "$interface/modalias" usb:v1546p01A7d0100dc02dsc00dp00ic02isc02ip01in00

    tty=$interface/tty/ttyACM9
    fake_sysfs_device "$tty" tty - "MAJOR=166
MINOR=9
DEVNAME=ttyACM9
"
    # A class device's subsystem link points into /sys/class.
    ln -sfn /sys/class/tty "$tty/subsystem"
    fake_sysfs_file "$tty/dev" 166:9
}
