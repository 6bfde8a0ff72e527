#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# The installed module's editors list the connected devices their records take, as libudev
# reads them: the loop devices of this machine, and a keyboard of the graphical seat in a
# fake sysfs tree (these machines have none). The seat's device brings the warning in the
# editor and Apply's question; Cancel sends nothing. Screenshots of the device editor's list
# (and of the rule editor's) and of the warning go to the screenshot directory.
#
#   connected-devices-xvfb-test.sh <build dir configured with prefix /usr> <kauth client> <module client> <screenshot dir>
#
# Runs as root in a private mount namespace (tests/privatesystem.sh): the build goes into
# overlays of /usr and /etc, the bus, the X server and udev's database live on a private
# /run, the fake devices on tmpfs mounts of this namespace only, so the host never changes.
# Exits 77 (skipped) without root, a namespace or the X tools.
set -uo pipefail

. "$(dirname "$0")/../privatesystem.sh"
. "$(dirname "$0")/modulesystem.sh"
if [ $# -ne 4 ]; then
    echo "usage: $0 <build dir> <kauth client> <module client> <screenshot dir>" >&2
    exit 2
fi
for tool in Xvfb identify; do
    command -v "$tool" >/dev/null || private_skip "$tool is not installed (scripts/deps.sh lists its package)"
done
mkdir -p "$4"
rm -f "$4/device-editor-connected.png" "$4/seat-warning.png" "$4/rule-editor-connected.png"
private_enter "$0" "$(realpath "$1")" "$(realpath "$2")" "$(realpath "$3")" "$(realpath "$4")"
build=$1
kauth_client=$2
module_client=$3
shots=$4

private_scratch
private_overlay /usr /etc
module_private_tmp "$build" "$kauth_client" "$module_client" "$shots"
log=$PRIVATE_SCRATCH/log
module_install "$build" "$log"
rm -rf /etc/vexa
module_grant_root
trap module_stop EXIT
private_start_system_bus "$log"

# A keyboard of the seat: an input class device on a fake platform device. The tmpfs mounts
# hide this namespace's view of the platform devices and of the (empty) input class only.
mount -t tmpfs -o mode=0755 devicerules-sysfs /sys/devices/platform || private_skip "cannot mount a tmpfs on /sys/devices/platform"
mount -t tmpfs -o mode=0755 devicerules-input /sys/class/input || private_skip "cannot mount a tmpfs on /sys/class/input"
export SYSTEMD_DEVICE_VERIFY_SYSFS=0
keyboard=/sys/devices/platform/i8042/serio0/input/input3
mkdir -p "$keyboard/event3"
ln -s /sys/class/input "$keyboard/subsystem"
printf 'PRODUCT=11/1/1/ab41\nNAME="AT Translated Set 2 keyboard"\n' >"$keyboard/uevent"
ln -s /sys/class/input "$keyboard/event3/subsystem"
printf 'MAJOR=13\nMINOR=67\nDEVNAME=input/event3\n' >"$keyboard/event3/uevent"
echo 13:67 >"$keyboard/event3/dev"
ln -s "$keyboard/event3" /sys/class/input/event3
mkdir -p /run/udev/data
printf 'E:ID_INPUT=1\nE:ID_INPUT_KEYBOARD=1\nE:ID_MODEL=AT_Translated_Set_2_keyboard\nG:seat\nQ:seat\n' >/run/udev/data/c13:67

# The records: loop devices, of which an earlier record takes the first one, and keyboards.
records=(
    "set_device_control_mode=b:true"
    "add_device|new_name=s:loop-first|device_name=s:|username=s:root|groupname=s:disk|permissions=i:432|description=s:|enabled=b:true|expressions=l:SUBSYSTEM==block,KERNEL==loop0|mac_level=i:0|mac_categories=q:0|success_audit=q:0|failed_audit=q:0|rules=l:"
    "add_device|new_name=s:loop-images|device_name=s:|username=s:root|groupname=s:plugdev|permissions=i:416|description=s:Disk images of the build machines|enabled=b:true|expressions=l:SUBSYSTEM==block,KERNEL==loop[0-3]|mac_level=i:0|mac_categories=q:0|success_audit=q:0|failed_audit=q:0|rules=l:"
    "add_rule|rule_name=s:first-loops|description=s:|enabled=b:true|expressions=l:KERNEL==loop[01]"
    "add_device|new_name=s:loops-by-rule|device_name=s:|username=s:root|groupname=s:disk|permissions=i:432|description=s:|enabled=b:true|expressions=l:SUBSYSTEM==block|mac_level=i:0|mac_categories=q:0|success_audit=q:0|failed_audit=q:0|rules=l:first-loops"
    "add_device|new_name=s:keyboards|device_name=s:|username=s:root|groupname=s:root|permissions=i:384|description=s:|enabled=b:true|expressions=l:SUBSYSTEM==input,KERNEL==event*|mac_level=i:0|mac_categories=q:0|success_audit=q:0|failed_audit=q:0|rules=l:"
)
for request in "${records[@]}"; do
    IFS='|' read -r -a words <<<"$request"
    reply=$(module_request "$kauth_client" change "${words[@]}")
    [ "$(echo "$reply" | head -1)" = "error: 0" ] || fail "record ${words[1]}: $reply"
done

module_start_x "$log"
export HOME=$PRIVATE_SCRATCH/home XDG_RUNTIME_DIR=$PRIVATE_SCRATCH/xdg LC_ALL=C.UTF-8 LANGUAGE=
mkdir -p "$HOME" && mkdir -m 0700 "$XDG_RUNTIME_DIR"
export ASAN_OPTIONS=detect_leaks=0

LD_PRELOAD= "$module_client" "$plugin" >"$log/client.txt" 2>>"$log/client-stderr.txt" <<STEPS
size 1000 720
open treeViewDevice loop-images
tab tabWidgetOfDevice tabConnected
wait 1500
rows treeViewMatches
state messageSeat
grab $shots/device-editor-connected.png
click backButton
open treeViewDevice keyboards
wait 1500
fits messageSeat
messages
grab $shots/seat-warning.png
answer cancel
apply
messages
page
click backButton
size 820 620
open treeViewRules first-loops
wait 1500
rows treeViewMatches
grab $shots/rule-editor-connected.png
STEPS

for loop in /dev/loop1 /dev/loop2; do
    [ -b "$loop" ] || continue
    now=$(stat -c '%U:%G %04a' "$loop")
    if grep -qF "row: block|$loop|loop${loop#/dev/loop}|$now|root:plugdev 0640|" "$log/client.txt"; then
        pass "the device editor lists $loop: now $now, after Apply root:plugdev 0640"
    else
        cat "$log/client.txt"
        fail "the device editor does not list $loop with what it has and gets"
    fi
done
if [ -b /dev/loop0 ]; then
    if grep -qF "row: block|/dev/loop0|loop0|" "$log/client.txt" && grep -q '^row: block|/dev/loop0|.*|root:disk 0660|Taken first by device loop-first$' "$log/client.txt"; then
        pass "/dev/loop0 is listed as taken first by the earlier record loop-first"
    else
        fail "/dev/loop0 is not listed as taken first by loop-first"
    fi
fi
grep -q '^row: .*|/dev/loop[4-9]|' "$log/client.txt" && fail "loop devices that loop[0-3] does not match are listed"
grep -q '^state messageSeat: .* hidden$' "$log/client.txt" && pass "no seat warning for the loop devices" || fail "a seat warning for the loop devices"

# The device lines follow the message's first line, one each.
if grep -A1 '^message: warning These expressions take devices that the graphical login needs' "$log/client.txt" | grep -qx '• /dev/input/event3 (input: AT_Translated_Set_2_keyboard)'; then
    pass "the keyboards' editor warns about /dev/input/event3"
else
    cat "$log/client.txt"
    fail "the keyboards' editor shows no seat warning naming /dev/input/event3"
fi
grep -q '^fits messageSeat: yes$' "$log/client.txt" && pass "the seat warning shows its whole text" || fail "the seat warning is cut"
if grep -A2 '^question: Devices of the graphical login | ' "$log/client.txt" | grep -qx '• /dev/input/event3 (input: AT_Translated_Set_2_keyboard)'; then
    pass "Apply asks, naming /dev/input/event3"
else
    fail "Apply did not ask about /dev/input/event3"
fi
if grep -q '^page: [1-9][0-9]* DeviceInfoWidget' "$log/client.txt" && ! grep -q '^message: .*Changes applied' "$log/client.txt" && ! grep -q '^error:' "$log/client.txt"; then
    pass "Cancel sends nothing and keeps the editor open"
else
    cat "$log/client.txt"
    fail "Cancel did not keep the editor unapplied"
fi
# The rule takes loop0 and loop1 through the device that links it, and both are taken first
# by the records whose names come earlier: the rules file is written in name order.
# Every loop device of loop[0-3] that this machine has is listed once by the device editor,
# and those of loop[01] once more by the rule editor.
expected=0
for n in 0 1 2 3; do
    [ -b /dev/loop$n ] && expected=$((expected + (n < 2 ? 2 : 1)))
done
if [ ! -b /dev/loop0 ] || [ ! -b /dev/loop1 ]; then
    fail "this machine has no /dev/loop0 and /dev/loop1 for the rule editor to list"
elif grep -qx 'row: block|/dev/loop0|loop0|.*|root:disk 0660|Taken first by device loop-first' "$log/client.txt" &&
    grep -qx 'row: block|/dev/loop1|loop1|.*|root:plugdev 0640|Taken first by device loop-images' "$log/client.txt" &&
    [ "$(grep -c '^row: block|/dev/loop' "$log/client.txt")" -eq "$expected" ]; then
    pass "the rule editor lists /dev/loop0 and /dev/loop1 through loops-by-rule, each taken first by an earlier record"
else
    cat "$log/client.txt"
    fail "the rule editor does not list /dev/loop0 and /dev/loop1 through loops-by-rule"
fi
for shot in device-editor-connected seat-warning rule-editor-connected; do
    colours=$(identify -format '%k' "$shots/$shot.png" 2>/dev/null || echo 0)
    [ "${colours:-0}" -ge 50 ] && pass "screenshot $shots/$shot.png" || fail "screenshot $shot.png missing or blank"
done
module_summary
