#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Requests that wait for their authorization, over the real system bus:
# - an operator who types the password late, long after any request takes otherwise, still
#   has the change applied;
# - one caller's requests never cost another caller theirs: while an account without a
#   session or any right hands the helper one request a second and leaves the bus at once,
#   root's requests, plain and as the module sends them, are all answered correctly and
#   hardly later than without that flood; nor while it sends fifty a second and stays.
#
#   helper-waiting-test.sh <build dir configured with prefix /usr> <kauth client> [flood seconds [password seconds]]
#
# The first flood lasts 30 s (the second a third of that) and the password comes after 25 s
# unless said otherwise: both longer than the helper used to wait before it ended itself
# over an unanswered authorization.
# Prints root's requests' times without and with each flood.
# Runs as root in a private mount namespace (tests/privatesystem.sh) with the build in
# overlays of /usr and /etc, so the host never changes. Exits 77 (skipped) without root or a
# namespace.
set -uo pipefail

. "$(dirname "$0")/../privatesystem.sh"
. "$(dirname "$0")/modulesystem.sh"
if [ $# -lt 2 ] || [ $# -gt 4 ]; then
    echo "usage: $0 <build dir> <kauth client> [flood seconds [password seconds]]" >&2
    exit 2
fi
private_enter "$0" "$(realpath "$1")" "$(realpath "$2")" "${3:-30}" "${4:-25}"
build=$1
client_built=$2
flood_seconds=$3
password_seconds=$4
# A flooded request may take this much longer than the slowest one without the flood.
allowed_delay=2

private_scratch
private_overlay /usr /etc
log=$PRIVATE_SCRATCH/log
module_start_for_client "$build" "$log" "$client_built"

locale=(languages=l:en_US lcmessages=s:C.UTF-8)
# run_as <user> <program> <args...>: English texts, whoever runs it.
PRIVATE_CLIENT_LOG=$log/client.txt
run_as() { private_run_as "$@"; }
now() { date +%s.%N; }

# One round of root's requests: the state read as a plain KAuth job, and an add and a removal
# of a device as the module sends them. Each line of the times file: <kind> <seconds> <ok|wrong>.
device=(device_name=s: username=s:root groupname=s:root permissions=i:384 description=s: enabled=b:true
    "expressions=l:KERNEL==flood" success_audit=q:0 failed_audit=q:0 rules=l: mac_level=i:0 mac_categories=q:0)
# No udevd runs here, so every commit that succeeds says so in the reply.
# The commit's summary also says it in a key of its own.
success=$'error: 0\ndescription: \ndata: commit_notices=QString:udevd is not running: rules written to /etc/udev/rules.d/60-vexa-dcc.rules; they apply when udevd starts.\ndata: udev_not_running=bool:true'
expected_state=$'error: 0\ndescription: \ndata: state=bool:true'
# timed <times file> <kind> <expected> <client arguments...>
timed() {
    local times=$1 kind=$2 expected=$3 started answer verdict
    shift 3
    started=$(now)
    # A plain job whose request the busy helper dropped waits for ever; the module gives up
    # after 180 s.
    answer=$(run_as root timeout 190 "$client" "$@")
    verdict=ok
    if [ "$answer" != "$expected" ]; then
        verdict=wrong
        # One write, as rounds may end at the same time.
        printf '%s\n' "$kind: $(echo "$answer" | tr '\n' ' ')" >>"$log/wrong.txt"
    fi
    echo "$kind $(echo "$(now) - $started" | bc) $verdict" >>"$times"
}
round() {
    local times=$1 name=$2
    timed "$times" state "$expected_state" access get_device_control_mode
    timed "$times" add "$success" --as-module change add_device new_name=s:$name "${device[@]}" "${locale[@]}"
    timed "$times" remove "$success" --as-module change remove_device=s:$name "${locale[@]}"
}
# stats <times file> <kind>: "<correct> of <count> answered correctly, <min>-<max> s"
stats() {
    awk -v kind="$2" '$1 == kind { n++; if ($3 == "ok") ok++; if (n == 1 || $2 < min) min = $2; if ($2 > max) max = $2 }
        END { printf "%d of %d answered correctly, %.2f-%.2f s", ok, n, min, max }' "$1"
}
slowest() { awk -v kind="$2" '$1 == kind && $2 > max { max = $2 } END { printf "%.2f", max }' "$1"; }

# --- A password typed late ----------------------------------------------------------------
# The operator may change the rules after typing their own password, which a text agent of
# polkit's, registered for the operator's client alone, asks for and gets after a while.
operator=devicerules-operator
operator_password=operator-secret
echo "$operator:x:4713:4713:Operator:/run/$operator-home:/bin/sh" >>/etc/passwd
echo "$operator:x:4713:" >>/etc/group
echo "$operator:$(openssl passwd -6 "$operator_password"):19000:0:99999:7:::" >>/etc/shadow
mkdir -p "/run/$operator-home" && chown 4713:4713 "/run/$operator-home"
cat >/etc/polkit-1/rules.d/20-devicerules-operator-test.rules <<RULES
polkit.addRule(function(action, subject) {
    if (action.id.indexOf("org.devicerules.kcm.devsrules.") == 0 && subject.user == "$operator") {
        return polkit.Result.AUTH_SELF;
    }
});
RULES
# The client waits for the agent: the agent takes the process by its id and start time,
# which exec keeps.
meeting=/run/devicerules-operator-meeting
mkdir -m 0777 "$meeting" && mkfifo -m 0666 "$meeting/go"
runuser -u "$operator" -- env LC_ALL=C.UTF-8 LANGUAGE= ASAN_OPTIONS=detect_leaks=0 \
    sh -c 'echo $$ >"$1/pid"; read -r go <"$1/go"; shift; exec "$@"' sh "$meeting" \
    "$client" --as-module change set_device_control_mode=b:true "${locale[@]}" >"$log/operator-reply.txt" 2>>"$log/client.txt" &
operator_pid=$!
for i in $(seq 50); do
    [ -s "$meeting/pid" ] && break
    sleep 0.1
done
# The agent reads the password from its terminal, which script gives it.
(
    sleep "$password_seconds"
    echo "$operator_password"
    sleep 30
) | script -qfec "pkttyagent --process $(cat "$meeting/pid")" /dev/null >"$log/agent.txt" 2>&1 &
agent_pid=$!
sleep 1
started=$(now)
echo go >"$meeting/go"
wait "$operator_pid"
took=$(echo "$(now) - $started" | bc | cut -c1-5)
kill "$agent_pid" 2>/dev/null
if grep -q 'AUTHENTICATION COMPLETE' "$log/agent.txt" && [ "$(cat "$log/operator-reply.txt")" = "$success" ] &&
    /usr/sbin/vexa-adm state >/dev/null 2>&1; then
    pass "the operator's password typed after $password_seconds s: the change is applied (answered after $took s)"
else
    fail "the operator's password typed after $password_seconds s: answered after $took s with: $(tr '\n' ' ' <"$log/operator-reply.txt"); agent: $(tr '\n' ' ' <"$log/agent.txt")"
fi

# --- Without the flood -------------------------------------------------------------------
[ "$(run_as root "$client" change set_device_control_mode=b:true "${locale[@]}")" = "$success" ] ||
    fail "device control could not be switched on before the measurement"
quiet=$log/quiet-times
: >"$quiet"
for i in $(seq 5); do
    round "$quiet" quiet$i
done

# --- With the floods ---------------------------------------------------------------------
# nobody hands the helper requests straight over its bus interface, as no KAuth client does
# (it asks polkit itself first).
# Once a second, leaving the bus at once: polkit then fails the helper's check of it.
leaving_flood() {
    local i
    for i in $(seq "$flood_seconds"); do
        run_as nobody "$client" --send-only change set_device_control_mode=b:false &
        sleep 1
    done
    wait
}
# Fifty a second for a third of the time, staying on the bus: polkit refuses each at once.
staying_flood() {
    run_as nobody "$client" --send-every 20 $((flood_seconds * 50 / 3)) change set_device_control_mode=b:false
}
# during <times file> <name> <flood>: a round of root's every second for as long as the flood
# lasts, each on its own, so that a request that is not answered does not hold up the next
# round; the rounds themselves take a fraction of that and never meet.
during() {
    local times=$1 name=$2 flood=$3 flood_pid started i=0 rounds=()
    : >"$times"
    started=$(now)
    $flood &
    flood_pid=$!
    while kill -0 "$flood_pid" 2>/dev/null; do
        i=$((i + 1))
        round "$times" "$name$i" &
        rounds+=($!)
        sleep 1
    done
    wait "$flood_pid" "${rounds[@]}"
    echo "$name flood lasted $(echo "$(now) - $started" | bc | cut -c1-6) s, $i rounds of root's requests"
}
helper_before=$(private_helper_pid)
during "$log/leaving-times" leaving leaving_flood
during "$log/staying-times" staying staying_flood

for flood in leaving staying; do
    for kind in state add remove; do
        echo "$kind without a flood: $(stats "$quiet" "$kind"); with the $flood flood: $(stats "$log/$flood-times" "$kind")"
    done
done
[ -s "$log/wrong.txt" ] && head -n 20 "$log/wrong.txt" | sed 's/^/  wrong answer: /'
for flood in leaving staying; do
    for kind in state add remove; do
        bound=$(echo "$(slowest "$quiet" "$kind") + $allowed_delay" | bc)
        late=$(awk -v kind="$kind" -v bound="$bound" '$1 == kind && $2 > bound { n++ } END { print n + 0 }' "$log/$flood-times")
        wrong=$(awk -v kind="$kind" '$1 == kind && $3 != "ok" { n++ } END { print n + 0 }' "$log/$flood-times")
        if [ "$wrong" -eq 0 ] && [ "$late" -eq 0 ]; then
            pass "under the $flood flood every $kind request of root is answered correctly within $bound s"
        else
            fail "under the $flood flood $wrong $kind requests of root were answered wrongly and $late took longer than $bound s"
        fi
    done
done
# The flood changed nothing: device control is still on.
compare "nobody's requests switched nothing" "$expected_state" "$(run_as root "$client" access get_device_control_mode)"
[ -n "$helper_before" ] && [ "$(private_helper_pid)" = "$helper_before" ] && pass "one helper served the whole time" ||
    fail "the helper changed during the flood (before: ${helper_before:-none}, now: $(private_helper_pid))"
if grep -qE 'AddressSanitizer|LeakSanitizer|runtime error:' "$log/dbus.txt" "$log/client.txt"; then
    fail "sanitizer reports:"
    grep -E -A20 'AddressSanitizer|LeakSanitizer|runtime error:' "$log/dbus.txt" "$log/client.txt" | head -60
fi
if [ $failures -ne 0 ]; then
    echo "--- bus daemon output (the helper's log)"
    tail -n 40 "$log/dbus.txt"
fi
module_summary
