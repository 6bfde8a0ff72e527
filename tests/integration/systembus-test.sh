#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# The helper end to end, as users run it: real KAuth requests over a real system bus,
# authorized by a real polkitd, the helper started by bus activation as root.
#
#   systembus-test.sh <build dir configured with prefix /usr> <kauth client>
#
# Runs as root in a private mount namespace. /usr and /etc are overlays on a tmpfs and
# /run/dbus is a tmpfs, so installing the build and running the bus change nothing on
# the host. Exits 77 (skipped) when it is not root or cannot get a mount namespace.
set -uo pipefail

SKIP=77

if [ "${1:-}" != "--inside" ]; then
    if [ $# -ne 2 ]; then
        echo "usage: $0 <build dir> <kauth client>" >&2
        exit 2
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "SKIPPED: the system-bus test must run as root (it mounts a private namespace)."
        exit $SKIP
    fi
    if ! unshare -m --propagation private true 2>/dev/null; then
        echo "SKIPPED: cannot create a private mount namespace here (unshare -m failed)."
        exit $SKIP
    fi
    scratch=$(mktemp -d /tmp/devicerules-systembus.XXXXXX) || exit 1
    unshare -m --propagation private bash "$0" --inside "$scratch" "$(realpath "$1")" "$(realpath "$2")"
    rc=$?
    rmdir "$scratch" 2>/dev/null
    exit $rc
fi

scratch=$2
build=$3
client_built=$4

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
pass() {
    echo "ok: $*"
}

# --- The private system -------------------------------------------------------------
mount --make-rprivate / || { echo "SKIPPED: cannot make the mount tree private."; exit $SKIP; }
mount -t tmpfs tmpfs "$scratch" || { echo "SKIPPED: cannot mount a tmpfs."; exit $SKIP; }
for dir in usr etc; do
    mkdir -p "$scratch/$dir/upper" "$scratch/$dir/work"
    if ! mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$scratch/$dir/upper,workdir=$scratch/$dir/work" "/$dir"; then
        echo "SKIPPED: cannot mount an overlay over /$dir."
        exit $SKIP
    fi
done
if [ -d /run/dbus ]; then
    mount -t tmpfs tmpfs /run/dbus
else
    # Without a /run/dbus to cover, a private /run keeps the host's untouched.
    mount -t tmpfs tmpfs /run && mkdir -p /run/dbus
fi
# A tool that reloads udev must not reach the host's udev daemon.
[ -d /run/udev ] && mount -t tmpfs tmpfs /run/udev

log=$scratch/log
mkdir -p "$log"
if ! cmake --install "$build" >"$log/install.txt" 2>&1; then
    cat "$log/install.txt"
    echo "FAIL: cmake --install of $build"
    exit 1
fi
echo "installed the build: $(grep -c '^-- \(Installing\|Up-to-date\)' "$log/install.txt") files"

helper=/usr/lib/kauth/libexec/devicerules-helper
for f in "$helper" /usr/share/dbus-1/system-services/org.devicerules.kcm.devsrules.service \
    /usr/share/dbus-1/system.d/org.devicerules.kcm.devsrules.conf \
    /usr/share/polkit-1/actions/org.devicerules.kcm.devsrules.policy; do
    [ -e "$f" ] || fail "not installed: $f"
done

# The client runs as root and as an unprivileged user, so it lives where both can run it.
client=/usr/lib/devicerules-test/devicerules-kauthclient
install -D -m 755 "$client_built" "$client"

# --- The platform tools -------------------------------------------------------------
# The build's own tools are used where it installs them; until then small fakes stand at
# their paths and answer as the real ones do. Either way every run is logged, so the
# checks see exactly which tool ran with which arguments.
admin_tool=/usr/sbin/vexa-adm
mac_tool=/usr/sbin/zelta-mac-control
fake=$scratch/fake
mkdir -p "$fake"
: >"$fake/runs.log"
# fake_state_tool <path> <state file> <query> <on command> <off command> [extra case]
# A fake with one on/off state, off at first: the query exits 0 when on, 1 when off.
fake_state_tool() {
    local path=$1 statefile=$2 query=$3 on=$4 off=$5 extra=${6:-}
    echo off >"$statefile"
    cat >"$path" <<EOF
#!/bin/sh
case "\$*" in
    "$query") [ "\$(cat $statefile)" = on ] ;;
    "$on") echo on > $statefile ;;
    "$off") echo off > $statefile ;;
    $extra
    *) echo "\$(basename "\$0"): unknown command" >&2; exit 2 ;;
esac
EOF
    chmod 755 "$path"
}
# log_runs <path>: the tool moves aside behind a wrapper that logs each run.
log_runs() {
    local path=$1 name
    name=$(basename "$1")
    mv "$path" "$path.logged"
    cat >"$path" <<EOF
#!/bin/sh
echo "$name \$*" >> $fake/runs.log
exec $path.logged "\$@"
EOF
    chmod 755 "$path"
}
admin_kind="from the build"
mac_kind="from the build"
if [ ! -x "$admin_tool" ]; then
    admin_kind=fake
    fake_state_tool "$admin_tool" "$fake/state" "state" "state enable" "state disable" '"commit") exit 0 ;;'
fi
if [ ! -x "$mac_tool" ]; then
    mac_kind=fake
    fake_state_tool "$mac_tool" "$fake/mac" "is-enabled" "enable" "disable"
fi
log_runs "$admin_tool"
log_runs "$mac_tool"
echo "tools: vexa-adm $admin_kind, zelta-mac-control $mac_kind"
# The device-access database directory, which the platform provides.
mkdir -p /etc/vexa

# polkitd grants nothing to root on its own, and root here has no login session. This
# rule stands in for an administrator who has authenticated: it grants both actions to
# root only, so the unprivileged user below still meets the installed policy.
mkdir -p /etc/polkit-1/rules.d
cat >/etc/polkit-1/rules.d/10-devicerules-systembus-test.rules <<'EOF'
polkit.addRule(function(action, subject) {
    if (action.id.indexOf("org.devicerules.kcm.devsrules.") == 0 && subject.user == "root") {
        return polkit.Result.YES;
    }
});
EOF

# --- The bus and the authority ------------------------------------------------------
dbus_pid=
polkit_pid=
stop_services() {
    local helper_pid
    helper_pid=$(dbus-send --system --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:org.devicerules.kcm.devsrules 2>/dev/null | awk '{print $2}')
    [ -n "$helper_pid" ] && kill "$helper_pid" 2>/dev/null
    [ -n "$polkit_pid" ] && kill "$polkit_pid" 2>/dev/null
    [ -n "$dbus_pid" ] && kill "$dbus_pid" 2>/dev/null
    wait 2>/dev/null
}
trap stop_services EXIT

dbus-daemon --system --nofork --nopidfile --nosyslog >"$log/dbus.txt" 2>&1 &
dbus_pid=$!
bus_has() {
    dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}
for _ in $(seq 100); do bus_has org.freedesktop.DBus && break; sleep 0.1; done
bus_has org.freedesktop.DBus || { cat "$log/dbus.txt"; echo "FAIL: the system bus did not start"; exit 1; }

/usr/lib/polkit-1/polkitd --no-debug >"$log/polkit.txt" 2>&1 &
polkit_pid=$!
for _ in $(seq 100); do bus_has org.freedesktop.PolicyKit1 && break; sleep 0.1; done
bus_has org.freedesktop.PolicyKit1 || { cat "$log/polkit.txt"; echo "FAIL: polkitd did not own its name"; exit 1; }
echo "system bus (pid $dbus_pid) and polkitd (pid $polkit_pid) are up"

# --- Checks ---------------------------------------------------------------------------
# request <user> <action> <args...>: the client's reply text.
request() {
    local user=$1
    shift
    if [ "$user" = root ]; then
        ASAN_OPTIONS=detect_leaks=0 "$client" "$@" 2>>"$log/client.txt"
    else
        runuser -u "$user" -- env ASAN_OPTIONS=detect_leaks=0 "$client" "$@" 2>>"$log/client.txt"
    fi
}

# expect <name> <expected reply> <user> <action> <args...>
expect() {
    local name=$1 expected=$2
    shift 2
    local actual
    actual=$(request "$@")
    if [ "$actual" = "$expected" ]; then
        pass "$name"
    else
        fail "$name"
        echo "  expected:"
        echo "$expected" | sed 's/^/    /'
        echo "  actual:"
        echo "$actual" | sed 's/^/    /'
    fi
}

reply() {
    # reply <error code> <description> [data lines...]
    printf 'error: %s\ndescription: %s' "$1" "$2"
    shift 2
    local line
    for line in "$@"; do printf '\ndata: %s' "$line"; done
}

runs() { wc -l <"$fake/runs.log"; }
tool_state() { "$admin_tool" state >/dev/null 2>&1 && echo true || echo false; }
mac_state() { "$mac_tool" is-enabled >/dev/null 2>&1 && echo true || echo false; }

denied=4          # KAuth::ActionReply::AuthorizationDeniedError
helper_error=-1   # a helper error reply, KAuth::ActionReply::HelperErrorReply()

# The installed policy as polkitd reads it.
policy() { pkaction --verbose --action-id "$1" 2>&1 | grep -E '^ *implicit (any|inactive|active):' | sed 's/^ *//; s/  */ /g'; }
expected_access=$'implicit any: no\nimplicit inactive: no\nimplicit active: yes'
expected_change=$'implicit any: no\nimplicit inactive: no\nimplicit active: auth_admin_keep'
[ "$(policy org.devicerules.kcm.devsrules.access)" = "$expected_access" ] && pass "access: active local sessions only, no password" ||
    fail "access policy: $(policy org.devicerules.kcm.devsrules.access)"
[ "$(policy org.devicerules.kcm.devsrules.change)" = "$expected_change" ] && pass "change: administrator, kept for the session" ||
    fail "change policy: $(policy org.devicerules.kcm.devsrules.change)"

"$mac_tool" enable >/dev/null 2>&1
expect "mac_check_enabled, MAC on" "$(reply 0 '' "enabled=bool:$(mac_state)")" root access mac_check_enabled
[ "$(mac_state)" = true ] || fail "the MAC status tool did not switch on"
"$mac_tool" disable >/dev/null 2>&1
expect "mac_check_enabled, MAC off" "$(reply 0 '' "enabled=bool:$(mac_state)")" root access mac_check_enabled
[ "$(mac_state)" = false ] || fail "the MAC status tool did not switch off"

expect "get_device_control_mode" "$(reply 0 '' "state=bool:$(tool_state)")" root access get_device_control_mode
expect "access, empty map" "$(reply $helper_error 'No arguments.')" root access
expect "change, empty map" "$(reply $helper_error 'No arguments.')" root change
expect "access, only locale arguments" "$(reply 0 '')" root access languages=l:en_US lcmessages=s:C.UTF-8
expect "change, only locale arguments" "$(reply $helper_error 'No arguments.')" root change languages=l:en_US lcmessages=s:C.UTF-8
expect "change, German languages" "$(reply $helper_error 'Keine Argumente.')" root change languages=l:de lcmessages=s:C.UTF-8
expect "change, a locale naming a path" "$(reply $helper_error 'No arguments.')" root change languages=l:../../../tmp lcmessages=s:/etc/passwd

for mode in true false; do
    word=$([ $mode = true ] && echo enable || echo disable)
    before=$(runs)
    expect "set_device_control_mode $mode" "$(reply 0 '')" root change set_device_control_mode=b:$mode
    last=$(tail -n +$((before + 1)) "$fake/runs.log")
    [ "$last" = "vexa-adm state $word" ] && pass "the tool received: state $word" || fail "the tool received: '$last'"
    expect "get_device_control_mode after switching to $mode" "$(reply 0 '' "state=bool:$mode")" root access get_device_control_mode
done

# An unprivileged user meets the installed policy: no session, so no action at all.
state_before=$(tool_state)
runs_before=$(runs)
expect "change as nobody is refused" "$(reply $denied '')" nobody change set_device_control_mode=b:true
expect "access as nobody is refused" "$(reply $denied '')" nobody access get_device_control_mode
[ "$(runs)" = "$runs_before" ] && pass "no tool ran for the refused requests" || fail "a tool ran: $(tail -n +$((runs_before + 1)) "$fake/runs.log")"
[ "$(tool_state)" = "$state_before" ] && pass "device control unchanged by the refused request" || fail "device control changed"

# The helper's own sanitizer reports end up in the bus daemon's output.
if grep -qE 'AddressSanitizer|LeakSanitizer|runtime error:' "$log/dbus.txt" "$log/client.txt"; then
    fail "sanitizer reports:"
    grep -E -A20 'AddressSanitizer|LeakSanitizer|runtime error:' "$log/dbus.txt" "$log/client.txt" | head -60
else
    pass "no sanitizer report from the helper or the client"
fi

echo "tool runs:"
sed 's/^/  /' "$fake/runs.log"
if [ $failures -ne 0 ]; then
    echo "--- bus daemon output"
    cat "$log/dbus.txt"
    echo "--- polkitd output"
    cat "$log/polkit.txt"
    echo "--- client errors"
    cat "$log/client.txt"
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
