#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# A switch that waits for its confirmation undoes itself on the root side: device control
# switched on through the helper with a 2 s window and not confirmed is off again, with the
# rules files as after a switch off, although the helper has long exited and nothing of the
# session is left; confirmed in time it stays on; confirmed too late the reply says so.
#
#   switch-undo-test.sh <build dir configured with prefix /usr> <kauth client>
#
# The state is read from the files, never with vexa-adm: a privileged run of it would itself
# undo what is overdue, and hide whether the detached process did. Runs as root in a private
# mount namespace (tests/privatesystem.sh) with the build in overlays of /usr and /etc, so the
# host never changes. Exits 77 (skipped) without root or a namespace.
set -uo pipefail

. "$(dirname "$0")/../privatesystem.sh"
. "$(dirname "$0")/modulesystem.sh"
if [ $# -ne 2 ]; then
    echo "usage: $0 <build dir> <kauth client>" >&2
    exit 2
fi
private_enter "$0" "$(realpath "$1")" "$(realpath "$2")"
build=$1
client_built=$2

private_scratch
private_overlay /usr /etc
log=$PRIVATE_SCRATCH/log
module_start_for_client "$build" "$log" "$client_built"
PRIVATE_CLIENT_LOG=$log/client.txt

request() {
    private_run_as root timeout 120 "$client" "$@" languages=l:en_US lcmessages=s:C.UTF-8
}
rules() {
    for file in /etc/udev/rules.d/*vexa*.rules; do
        echo "== $file"
        cat "$file"
    done
}
state() {
    cat /etc/vexa/device-control 2>/dev/null || echo "no state"
}
wait_helper_gone() {
    private_stop_helper
    for _ in $(seq 100); do
        private_bus_has org.devicerules.kcm.devsrules || return 0
        sleep 0.1
    done
    return 1
}
# The detached processes of this namespace's vexa-adm, by their mount namespace.
watchers() {
    local ns pid
    ns=$(readlink /proc/self/ns/mnt)
    for pid in $(pgrep -x vexa-adm); do
        [ "$(readlink "/proc/$pid/ns/mnt" 2>/dev/null)" = "$ns" ] && echo "$pid"
    done
}
succeeds() {
    grep -qx 'error: 0' <<<"$2" && pass "$1" || fail "$1: $2"
}

module_sample_data "$client" || fail "the sample records were not stored"
succeeds "device control switched off" "$(request change set_device_control_mode=b:false)"
off_rules=$(rules)
compare "switched off, no rule line is left" "" "$(rules | grep -c 'kingston' | grep -v '^0$')"

# Not confirmed: the helper leaves, the session is gone, and still the switch is undone.
reply=$(request change enable_device_control_within=i:2)
succeeds "switched on with a 2 s window" "$reply"
compare "the helper does not pass on the tool's line on how to confirm" "" "$(grep 'confirm within' <<<"$reply")"
compare "on while it waits" "enabled" "$(state)"
grep -q kingston <<<"$(rules)" && pass "the records are in force while it waits" || fail "no record in force while it waits"
grep -q ' pending$' /etc/vexa/pending-undo && pass "the undo waits in /etc/vexa" || fail "no undo waits: $(cat /etc/vexa/pending-undo 2>&1)"
wait_helper_gone && pass "the helper exited" || fail "the helper did not exit"
compare "a detached process waits for the deadline" 1 "$(watchers | wc -l)"
sleep 5
compare "not confirmed: off again" "disabled" "$(state)"
compare "not confirmed: the rules files as after a switch off" "$off_rules" "$(rules)"
grep -q ' undone$' /etc/vexa/pending-undo && pass "the undo is recorded for a late confirmation" || fail "$(cat /etc/vexa/pending-undo 2>&1)"
compare "the detached process is gone once nothing waits" "" "$(watchers)"
reply=$(request change confirm_switch=s:device_control)
succeeds "a confirmation after the undo is answered" "$reply"
compare "a confirmation after the undo says the switch is gone" "data: switch_kept=bool:false" "$(grep '^data: switch_kept' <<<"$reply")"
compare "off after the late confirmation" "disabled" "$(state)"
[ -e /etc/vexa/pending-undo ] && fail "the late confirmation left the undo behind" || pass "nothing waits after the late confirmation"

# Confirmed in time: stays on, also after the deadline and the helper's exit.
succeeds "switched on with a 2 s window again" "$(request change enable_device_control_within=i:2)"
reply=$(request change confirm_switch=s:device_control)
compare "confirmed in time" "data: switch_kept=bool:true" "$(grep '^data: switch_kept' <<<"$reply")"
wait_helper_gone || fail "the helper did not exit"
sleep 4
compare "confirmed: still on" "enabled" "$(state)"
grep -q kingston <<<"$(rules)" && pass "confirmed: the records are in force" || fail "confirmed: no record in force"
compare "confirmed: nothing waits and no detached process is left" "" "$(watchers; cat /etc/vexa/pending-undo 2>/dev/null)"

# Revert at once; keeping devices out waits the same way.
succeeds "switched off" "$(request change set_device_control_mode=b:false)"
succeeds "switched on with a 30 s window" "$(request change enable_device_control_within=i:30)"
succeeds "reverted" "$(request change revert_switch=s:device_control)"
compare "reverted: off at once" "disabled" "$(state)"
compare "reverted: the rules files as after a switch off" "$off_rules" "$(rules)"
succeeds "switched on" "$(request change set_device_control_mode=b:true)"
succeeds "storage kept out with a 2 s window" "$(request change set_unlisted_devices=s:storage confirm_within=i:2)"
compare "storage kept out while it waits" "storage" "$(cat /etc/vexa/unlisted-devices)"
wait_helper_gone || fail "the helper did not exit"
sleep 5
compare "not confirmed: unlisted devices allowed again" "allow" "$(cat /etc/vexa/unlisted-devices)"
compare "device control stays on: only the switch is undone" "enabled" "$(state)"
compare "no detached process is left" "" "$(watchers)"

# A reboot while a switch waits: the detached process dies with the machine, and the boot
# undoes the switch with the installed unit's command, deadline or not.
succeeds "switched off before the reboot" "$(request change set_device_control_mode=b:false)"
succeeds "switched on with a 30 s window" "$(request change enable_device_control_within=i:30)"
for pid in $(watchers); do kill "$pid"; done
unit=/lib/systemd/system/vexa-undo-pending.service
command=$(sed -n 's/^ExecStart=//p' "$unit")
compare "the boot undo runs the installed tool" "/usr/sbin/vexa-adm undo-pending --all" "$command"
grep -qx 'WantedBy=sysinit.target' "$unit" && grep -q '^Before=systemd-udevd.service' "$unit" &&
    pass "the boot undo runs before udev" || fail "the unit is not ordered before udev: $(cat "$unit")"
# shellcheck disable=SC2086 # the unit's command line, split as systemd splits it here
env ASAN_OPTIONS=detect_leaks=0 $command >>"$log/boot.txt" 2>&1
compare "after the reboot: off again" "disabled" "$(state)"
compare "after the reboot: the rules files as after a switch off" "$off_rules" "$(rules)"

if [ $failures -ne 0 ]; then
    echo "--- bus daemon output (the helper's log)"
    tail -n 40 "$log/dbus.txt"
    tail -n 20 "$PRIVATE_CLIENT_LOG"
fi
module_summary
