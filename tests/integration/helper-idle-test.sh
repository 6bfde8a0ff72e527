#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# A request that reaches the helper just before its idle time runs out, while polkit answers
# slowly, is answered as any other: root's request is granted and carries its data, and
# polkit's slowness does not let the idle helper quit in the middle of it.
#
#   helper-idle-test.sh <build dir configured with prefix /usr> <kauth client>
#
# The helper's idle time is KAuth's ten seconds. Against a helper that has just answered a
# first request, root's second one is sent at a few moments before that time runs out, while
# strace holds every message the helper writes for 1.5 s: its questions to polkit about the
# request are answered only after its idle time has run out.
# Runs as root in a private mount namespace (tests/privatesystem.sh) with the build in
# overlays of /usr and /etc, so the host never changes. Exits 77 (skipped) without root or a
# namespace.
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
command -v strace >/dev/null || private_skip "strace is not installed"
module_start_for_client "$build" "$log" "$client_built"

PRIVATE_CLIENT_LOG=$log/client.txt
request() {
    private_run_as root timeout 60 "$client" access mac_check_enabled=b:true languages=l:en_US lcmessages=s:C.UTF-8
}
wait_helper_gone() {
    for _ in $(seq 100); do
        private_bus_has org.devicerules.kcm.devsrules || return 0
        sleep 0.1
    done
    return 1
}

# What the helper answers to this request on this system, with time to spare.
expected=$(request)
if grep -qx 'error: 0' <<<"$expected" && grep -q '^data: enabled=bool:' <<<"$expected"; then
    pass "a request with time to spare is answered"
else
    fail "a request with time to spare is answered: $expected"
fi

for delay in 8.5 9.0 9.3; do
    private_stop_helper
    wait_helper_gone || fail "the helper did not leave before the request after $delay s"
    request >/dev/null
    helper=$(private_helper_pid)
    # Every message the helper writes, polkit's questions included, leaves 1.5 s late.
    # Its threads only: the tools it starts run untraced.
    threads=()
    for task in /proc/"$helper"/task/*; do
        threads+=(-p "${task##*/}")
    done
    strace -qq -o /dev/null -e trace=sendmsg -e inject=sendmsg:delay_enter=1500000 "${threads[@]}" &
    tracer=$!
    sleep "$delay"
    started=$(date +%s.%N)
    answer=$(request)
    still=$(private_helper_pid)
    kill "$tracer"
    wait "$tracer"
    took=$(echo "$(date +%s.%N) - $started" | bc)
    echo "# request $delay s after the last one: answered after $took s"
    compare "a request $delay s after the last one is answered as any other" "$expected" "$answer"
    compare "the helper that got the request $delay s after the last one is still there after it" "$helper" "$still"
done

if [ $failures -ne 0 ]; then
    echo "--- bus daemon output (the helper's log)"
    tail -n 40 "$log/dbus.txt"; tail -n 20 "$log/polkit.txt"
fi
module_summary
