#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# The installed settings module in the desktop's own host: "kcmshell5 --list" names it and
# "kcmshell5 devicerules" opens its window on an X server of the test's own (Xvfb), over
# the real system bus with the helper behind it, and "systemsettings devicerules" shows its
# window. Screenshots of the window, of the lists page and of the device editor (sample
# data written through the helper) go to the screenshot directory.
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
rm -f "$4/kcmshell-devicerules.png" "$4/lists-page.png" "$4/device-editor.png" "$4/refused-apply-1280x800.png" "$4/refused-apply-820x620.png"
private_enter "$0" "$(realpath "$1")" "$(realpath "$2")" "$(realpath "$3")" "$(realpath "$4")"
build=$1
kauth_client=$2
module_client=$3
shots=$4
open_module=$(realpath "$(dirname "$0")/../../scripts/open-module")


private_scratch
private_overlay /usr /etc
module_private_tmp "$build" "$kauth_client" "$module_client" "$shots" "$open_module"
log=$PRIVATE_SCRATCH/log
module_install "$build" "$log"
[ -f /usr/share/kservices5/devicerules.desktop ] || fail "the service file is not installed"
rm -rf /etc/vexa
module_grant_root
trap module_stop EXIT
private_start_system_bus "$log"
module_sample_data "$kauth_client" && pass "sample data written through the helper" || fail "sample data"

module_start_x "$log"
export HOME=$PRIVATE_SCRATCH/home XDG_RUNTIME_DIR=$PRIVATE_SCRATCH/xdg LC_ALL=C.UTF-8 LANGUAGE=
mkdir -p "$HOME" && mkdir -m 0700 "$XDG_RUNTIME_DIR"
export ASAN_OPTIONS=detect_leaks=0
preload=$(module_preload "$plugin")

# One session bus for the host, as a desktop session has.
cat >"$PRIVATE_SCRATCH/session.sh" <<'SESSION'
set -u
log=$1 shots=$2 preload=$3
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
QT_QUICK_BACKEND=software LD_PRELOAD=$preload systemsettings devicerules >"$log/systemsettings.txt" 2>&1 &
pid=$!
for _ in $(seq 600); do
    xwininfo -root -tree 2>/dev/null | grep -q '"Removable Storage — System Settings\|"Device Connectivity Control — System Settings' && break
    sleep 0.1
done
xwininfo -root -tree 2>/dev/null | grep '— System Settings"' | head -1 >"$log/systemsettings-window.txt"
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
SESSION
dbus-run-session -- bash "$PRIVATE_SCRATCH/session.sh" "$log" "$shots" "$preload" 2>>"$log/session.txt"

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
for shot in lists-page device-editor refused-apply-1280x800 refused-apply-820x620; do
    colours=$(identify -format '%k' "$shots/$shot.png" 2>/dev/null || echo 0)
    [ "${colours:-0}" -ge 50 ] && pass "screenshot $shots/$shot.png" || fail "screenshot $shot.png missing or blank"
done

module_summary
