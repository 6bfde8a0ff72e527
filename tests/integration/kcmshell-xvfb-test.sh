#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# The installed settings module in the desktop's own host: "kcmshell5 --list" names it and
# "kcmshell5 devicerules" opens its window on an X server of the test's own (Xvfb), over
# the real system bus with the helper behind it, and "systemsettings devicerules" shows its
# window (its scene graph drawn in software: Xvfb has no GL). Screenshots of both windows,
# of the lists page, of the device editor (sample data written through the helper), of a
# refused apply with its details open, and of the messages after an apply that reached
# connected devices and took devices of the graphical seat go to the screenshot directory.
#
#   kcmshell-xvfb-test.sh <build dir configured with prefix /usr> <kauth client> <module client> <screenshot dir>
#
# Runs as root in a private mount namespace (tests/privatesystem.sh): the build goes into
# overlays of /usr and /etc, the bus and the X server live on a private /run, so the host
# never changes. Exits 77 (skipped) without root, a namespace or the X tools.
set -uo pipefail

. "$(dirname "$0")/../privatesystem.sh"
. "$(dirname "$0")/modulesystem.sh"
if [ $# -ne 4 ]; then
    echo "usage: $0 <build dir> <kauth client> <module client> <screenshot dir>" >&2
    exit 2
fi
for tool in Xvfb xwininfo xprop import identify kcmshell5 systemsettings dbus-run-session readelf runuser; do
    command -v "$tool" >/dev/null || private_skip "$tool is not installed (scripts/deps.sh lists its package)"
done
mkdir -p "$4"
# Nothing of an earlier run may pass for this one's.
rm -f "$4/kcmshell-devicerules.png" "$4/systemsettings-devicerules.png" "$4/lists-page.png" "$4/device-editor.png" "$4/refused-apply-1280x800.png" "$4/refused-apply-820x620.png" \
    "$4/switch-countdown.png" "$4/applied-devices-reached.png" "$4/applied-seat-warning.png"
private_enter "$0" "$(realpath "$1")" "$(realpath "$2")" "$(realpath "$3")" "$(realpath "$4")"
build=$1
kauth_client=$2
module_client=$3
shots=$4
open_module=$(realpath "$(dirname "$0")/../../scripts/open-module")
source_dir=$(realpath "$(dirname "$0")/../..")


private_scratch
private_overlay /usr /etc
module_private_tmp "$build" "$kauth_client" "$module_client" "$shots" "$open_module"
log=$PRIVATE_SCRATCH/log
module_install "$build" "$log"
[ -f /usr/share/kservices5/devicerules.desktop ] || fail "the service file is not installed"
rm -rf /etc/vexa
# The helper reads the fake sysfs tree of the seat's devices below (libudev takes a tree on
# tmpfs only with this): its service file in the private /usr starts it so.
sed -i 's|^Exec=|Exec=/usr/bin/env SYSTEMD_DEVICE_VERIFY_SYSFS=0 |' /usr/share/dbus-1/system-services/org.devicerules.kcm.devsrules.service
module_grant_root
trap module_stop EXIT
private_start_system_bus "$log"
module_sample_data "$kauth_client" && pass "sample data written through the helper" || fail "sample data"

module_start_x "$log"
export HOME=$PRIVATE_SCRATCH/home XDG_RUNTIME_DIR=$PRIVATE_SCRATCH/xdg LC_ALL=C.UTF-8 LANGUAGE=
mkdir -p "$HOME" && mkdir -m 0700 "$XDG_RUNTIME_DIR"
export ASAN_OPTIONS=detect_leaks=0
preload=$(module_preload "$plugin")

# System Settings gets the plug-in as administrators get it, built without the sanitizers:
# with a sanitizer build (and its runtime preloaded into the host), glibc's gettext lock ends
# up broken in System Settings, whose GUI thread then hangs in bindtextdomain() as KAuth
# starts its polkit backend for the module's first request, and the page stays blank.
plain_plugins=
if [ -n "$preload" ]; then
    plain=$PRIVATE_SCRATCH/plain
    if cmake -S "$source_dir" -B "$plain" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >"$log/plain-build.txt" 2>&1 &&
        cmake --build "$plain" --target devicerules-kcm >>"$log/plain-build.txt" 2>&1 && [ -f "$plain/bin/devicerules-kcm.so" ]; then
        plain_plugins=$plain/bin
    else
        tail -20 "$log/plain-build.txt"
        fail "the plug-in could not be built without the sanitizers for System Settings"
    fi
fi

# One session bus for the host, as a desktop session has.
cat >"$PRIVATE_SCRATCH/session.sh" <<'SESSION'
set -u
log=$1 shots=$2 preload=$3 plain_plugins=$4
list=$(LD_PRELOAD=$preload kcmshell5 --list 2>>"$log/kcmshell.txt")
echo "$list" | grep -E '^devicerules +- ' >"$log/list.txt"
LD_PRELOAD=$preload kcmshell5 devicerules >>"$log/kcmshell.txt" 2>&1 &
pid=$!
# A loaded machine may take its time; a desktop would not wait a minute either.
window=
for _ in $(seq 600); do
    window=$(xwininfo -root -tree 2>/dev/null | grep '"Device Connectivity Control' | awk '{print $1}' | head -1)
    [ -n "$window" ] && break
    sleep 0.1
done
echo "window=$window" >"$log/window.txt"
if [ -n "$window" ]; then
    # The first load() is queued after the window shows; let the lists fill.
    sleep 3
    xwininfo -id "$window" >>"$log/window.txt"
    import -window "$window" "$shots/kcmshell-devicerules.png" 2>>"$log/kcmshell.txt"
fi
kill -0 "$pid" 2>/dev/null && echo "running=yes" >>"$log/window.txt"
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null

# System Settings opened straight at the module.
# Xvfb has no GL: the scene graph is drawn in software.
if [ -n "$plain_plugins" ]; then
    QT_PLUGIN_PATH=$plain_plugins QT_QUICK_BACKEND=software systemsettings devicerules >"$log/systemsettings.txt" 2>&1 &
else
    QT_QUICK_BACKEND=software LD_PRELOAD=$preload systemsettings devicerules >"$log/systemsettings.txt" 2>&1 &
fi
pid=$!
for _ in $(seq 600); do
    xwininfo -root -tree 2>/dev/null | grep -q '"Removable Storage — System Settings\|"Device Connectivity Control — System Settings' && break
    sleep 0.1
done
xwininfo -root -tree 2>/dev/null | grep '— System Settings"' | head -1 >"$log/systemsettings-window.txt"
# A picture of the main window in any case (it is found by its class, whatever its title
# says), once the module's page has had the time to load its lists.
window=$(xwininfo -root -tree 2>/dev/null | grep '("systemsettings" "systemsettings")' | awk '{print $1}' | head -1)
if [ -n "$window" ]; then
    sleep 5
    import -window "$window" "$shots/systemsettings-devicerules.png" 2>>"$log/systemsettings.txt"
    grep -o '[^ ]*devicerules-kcm.so$' "/proc/$pid/maps" 2>/dev/null | sort -u >"$log/systemsettings-plugin.txt"
fi
# A host that hangs ignores the polite request: it must not hold up the test.
kill "$pid" 2>/dev/null
for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -KILL "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
SESSION
dbus-run-session -- bash "$PRIVATE_SCRATCH/session.sh" "$log" "$shots" "$preload" "$plain_plugins" 2>>"$log/session.txt"

# scripts/open-module run through sudo by an administrator: the window belongs to that
# user, never to root. The account lives in the private /etc, its home and its runtime
# directory (as a login session has) on the private /run.
admin=devicerules-admin
admin_home=/run/devicerules-admin-home
echo "$admin:x:4711:4711:Test administrator:$admin_home:/bin/sh" >>/etc/passwd
echo "$admin:x:4711:" >>/etc/group
mkdir -p "$admin_home" /run/user/4711 && chown 4711:4711 "$admin_home" /run/user/4711 && chmod 0700 /run/user/4711
SUDO_USER=$admin LD_PRELOAD=$preload bash "$open_module" >"$log/open-module.txt" 2>&1 &
opener=$!
owner=
for _ in $(seq 600); do
    window=$(xwininfo -root -tree 2>/dev/null | grep '"Device Connectivity Control' | awk '{print $1}' | head -1)
    if [ -n "$window" ]; then
        gui_pid=$(xprop -id "$window" _NET_WM_PID 2>/dev/null | awk '{print $3}')
        [ -n "$gui_pid" ] && owner=$(ps -o user= -p "$gui_pid" | tr -d ' ') && break
    fi
    sleep 0.1
done
if [ "$owner" = "$admin" ]; then
    pass "scripts/open-module under sudo opens the module as the invoking user ($owner)"
else
    cat "$log/open-module.txt"
    fail "scripts/open-module: the module's window belongs to '${owner:-no process}', not to the invoking user"
fi
[ -n "${gui_pid:-}" ] && kill "$gui_pid" 2>/dev/null
wait "$opener" 2>/dev/null

if [ -s "$log/list.txt" ]; then
    pass "kcmshell5 --list: $(cat "$log/list.txt")"
else
    fail "kcmshell5 --list does not name devicerules"
fi
if grep -q '^window=0x' "$log/window.txt"; then
    pass "kcmshell5 devicerules shows the window \"Device Connectivity Control\""
    width=$(awk '/Width:/ {print $2}' "$log/window.txt")
    height=$(awk '/Height:/ {print $2}' "$log/window.txt")
    if [ "${width:-0}" -ge 600 ] && [ "${height:-0}" -ge 500 ]; then
        pass "the window is ${width}x${height}"
    else
        fail "the window is only ${width:-?}x${height:-?}"
    fi
    grep -q '^running=yes' "$log/window.txt" && pass "kcmshell5 still runs after loading the module" || fail "kcmshell5 ended on its own"
else
    cat "$log/kcmshell.txt" "$log/session.txt"
    fail "kcmshell5 devicerules showed no window"
fi
# The module's page, right of the sidebar: a blank page is one or two colours.
colours=$(convert "$shots/systemsettings-devicerules.png" -crop 560x480+330+60 +repage -format '%k' info: 2>/dev/null || echo 0)
if [ "${colours:-0}" -ge 50 ]; then
    pass "System Settings draws the module's page: $shots/systemsettings-devicerules.png ($colours colours in the page)"
else
    cat "$log/systemsettings.txt"
    fail "System Settings shows no module page ($colours colours in the page of $shots/systemsettings-devicerules.png)"
fi
if [ -n "$plain_plugins" ]; then
    if grep -qx "$plain_plugins/devicerules-kcm.so" "$log/systemsettings-plugin.txt"; then
        pass "System Settings runs the plug-in built without the sanitizers"
    else
        fail "System Settings loaded $(cat "$log/systemsettings-plugin.txt"), not the plug-in built without the sanitizers"
    fi
fi
if [ -s "$log/systemsettings-window.txt" ]; then
    pass "systemsettings devicerules shows its window: $(sed 's/^ *0x[0-9a-f]* //; s/:.*//' "$log/systemsettings-window.txt")"
else
    xwininfo -root -tree 2>/dev/null | head -5
    fail "systemsettings devicerules showed no window"
fi
if grep -E 'AddressSanitizer|runtime error|Error loading|Could not find|not a valid' "$log/kcmshell.txt"; then
    fail "kcmshell5 reported errors (above)"
else
    pass "kcmshell5 reported no error"
fi
colours=$(identify -format '%k' "$shots/kcmshell-devicerules.png" 2>/dev/null || echo 0)
if [ "${colours:-0}" -ge 50 ]; then
    pass "screenshot $shots/kcmshell-devicerules.png ($colours colours)"
else
    fail "the screenshot is missing or blank ($colours colours)"
fi

# The lists page and the device editor, from the module itself at a fixed size.
LD_PRELOAD= "$module_client" "$plugin" >"$log/client.txt" 2>>"$log/client-stderr.txt" <<STEPS
rows treeViewDevice
grab $shots/lists-page.png
open treeViewDevice kingston-datatraveler
wait 300
page
grab $shots/device-editor.png
STEPS
if grep -q '^row: kingston-datatraveler|root|plugdev|' "$log/client.txt" && grep -q '^page: [1-9][0-9]* DeviceInfoWidget' "$log/client.txt" &&
    ! grep -q '^error:' "$log/client.txt"; then
    pass "lists page and device editor shown with the sample data"
else
    cat "$log/client.txt"
    fail "the module client did not show the sample data and the editor"
fi

# A refused apply with its details open, in a real window at a large and at the default
# size: the helper's reason must be readable, and the editor's buttons stay in the window.
LD_PRELOAD= "$module_client" "$plugin" >"$log/refused.txt" 2>>"$log/client-stderr.txt" <<STEPS
auth
size 1280 800
dialog reject
click buttonAddDevice
set deviceName usb-new
click buttonAddExpr
apply
messages
details
grab $shots/refused-apply-1280x800.png
size 820 620
details
state backButton
state buttonAddExpr
grab $shots/refused-apply-820x620.png
STEPS
# The hosts mark Apply as needing administrator rights (kcmshell5 kept running above).
if grep -q '^auth: yes org.devicerules.kcm.devsrules.change$' "$log/refused.txt"; then
    pass "the module gives the hosts its change action for Apply"
else
    grep '^auth:' "$log/refused.txt"
    fail "the module gives the hosts no valid change action for Apply"
fi
if grep -q '^message: error Applying changes occurred with errors$' "$log/refused.txt" && grep -q '^details: .*DEVPATH==' "$log/refused.txt"; then
    pass "a refused apply shows the helper's reason in its details ($(grep '^details:' "$log/refused.txt" | head -1))"
else
    cat "$log/refused.txt"
    fail "the refused apply did not show the helper's reason"
fi
if [ "$(grep -c '^fits: yes' "$log/refused.txt")" -eq 2 ] && ! grep -q '^fits: no' "$log/refused.txt"; then
    pass "the opened details are readable at 1280x800 and 820x620 ($(grep '^fits:' "$log/refused.txt" | tr '\n' ' '))"
else
    cat "$log/refused.txt"
    fail "the opened details do not fit their message"
fi
if grep -q '^state backButton: enabled$' "$log/refused.txt" && grep -q '^state buttonAddExpr: enabled$' "$log/refused.txt"; then
    pass "Back and the expressions' buttons stay shown at 820x620 with the details open"
else
    cat "$log/refused.txt"
    fail "Back or the expressions' buttons are hidden at 820x620"
fi
# Switching on in a real window: the countdown over the module, kept.
LD_PRELOAD= "$kauth_client" change set_device_control_mode=b:false languages=l:en_US lcmessages=s:C.UTF-8 >"$log/switch-off.txt" 2>&1
LD_PRELOAD= "$module_client" "$plugin" >"$log/countdown.txt" 2>>"$log/client-stderr.txt" <<STEPS
click chBoxDeviceControl
countdown keep $shots/switch-countdown.png
apply
messages
state gboxDevices
STEPS
if grep -qE '^countdown: Reverting in 2[0-9] seconds\. \| ' "$log/countdown.txt" && grep -q '^state gboxDevices: enabled' "$log/countdown.txt" &&
    ! grep -q '^error:' "$log/countdown.txt"; then
    pass "switching on counts down in its dialog, and Keep keeps it on"
else
    cat "$log/switch-off.txt" "$log/countdown.txt"
    fail "the countdown of switching on"
fi

# --- After an apply: the devices reached, and the seat's devices taken --------------------
# udevd seems to run: a socket where udevadm looks for it, and in the private /usr a udevadm
# that does nothing. A graphics card (with its render node) stands on a fake sysfs tree: tmpfs
# mounts of this namespace over /sys/devices/platform and /sys/class, the latter holding
# the links of the real one too.
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET).bind(sys.argv[1])' /run/udev/control
printf '#!/bin/sh\nexit 0\n' >/usr/bin/udevadm
classes=$PRIVATE_SCRATCH/sys-class
mkdir -p "$classes"
cp -a /sys/class/. "$classes/" 2>/dev/null
mount -t tmpfs -o mode=0755 devicerules-sysfs /sys/devices/platform
mount -t tmpfs -o mode=0755 devicerules-sysfs /sys/class
[ "$(stat -f -c %T /sys/devices/platform)" = tmpfs ] && [ "$(stat -f -c %T /sys/class)" = tmpfs ] || fail "the fake sysfs tree is not on a private tmpfs"
cp -a "$classes/." /sys/class/
mkdir -p /sys/class/drm
for minor in card9:9 renderD137:137; do
    name=${minor%%:*}
    mkdir -p "/sys/devices/platform/vexa-gpu/drm/$name"
    ln -s /sys/class/drm "/sys/devices/platform/vexa-gpu/drm/$name/subsystem"
    printf 'MAJOR=226\nMINOR=%s\nDEVNAME=dri/%s\nDEVTYPE=drm_minor\n' "${minor##*:}" "$name" >"/sys/devices/platform/vexa-gpu/drm/$name/uevent"
    echo "226:${minor##*:}" >"/sys/devices/platform/vexa-gpu/drm/$name/dev"
    ln -s "/sys/devices/platform/vexa-gpu/drm/$name" "/sys/class/drm/$name"
done
LD_PRELOAD= "$module_client" "$plugin" >"$log/applied.txt" 2>>"$log/client-stderr.txt" <<STEPS
size 1000 700
dialog reject
click buttonAddDevice
set deviceName block-devices
click buttonAddExpr
cell tableView 0 0 6
cell tableView 0 3 block
apply
messages
fits
grab $shots/applied-devices-reached.png
dialog reject
click buttonAddDevice
set deviceName gpu
click buttonAddExpr
cell tableView 0 0 6
cell tableView 0 3 drm
apply
messages
fits
grab $shots/applied-seat-warning.png
STEPS
if grep -Eq '^message: positive Changes applied successfully\. The change reached [1-9][0-9]* connected devices?\.$' "$log/applied.txt"; then
    pass "an apply says how many connected devices it reached ($(grep -m1 '^message: positive' "$log/applied.txt"))"
else
    cat "$log/applied.txt"
    fail "the apply did not say how many connected devices it reached"
fi
seat_warning='message: warning Records take 2 connected devices of the graphical seat. They leave the seat, and the graphical login can fail at the next boot:'
if grep -qxF "$seat_warning" "$log/applied.txt" && grep -qxF '• /dev/dri/card9 (graphics): device "gpu"' "$log/applied.txt" &&
    grep -qxF '• /dev/dri/renderD137 (graphics): device "gpu"' "$log/applied.txt"; then
    pass "an apply that takes the seat's graphics card names its nodes in a warning"
else
    cat "$log/applied.txt"
    fail "no warning names the seat's devices that the apply took"
fi
if [ "$(grep -c '^fits: yes' "$log/applied.txt")" -eq 3 ] && ! grep -q '^fits: no' "$log/applied.txt" && ! grep -q '^error:' "$log/applied.txt"; then
    pass "the messages after the applies are readable ($(grep '^fits:' "$log/applied.txt" | tr '\n' ' '))"
else
    cat "$log/applied.txt"
    fail "a message after the applies does not fit its text"
fi

for shot in lists-page device-editor refused-apply-1280x800 refused-apply-820x620 switch-countdown applied-devices-reached applied-seat-warning; do
    colours=$(identify -format '%k' "$shots/$shot.png" 2>/dev/null || echo 0)
    [ "${colours:-0}" -ge 50 ] && pass "screenshot $shots/$shot.png" || fail "screenshot $shot.png missing or blank"
done

module_summary
