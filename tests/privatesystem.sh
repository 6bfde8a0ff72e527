# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Sourced (POSIX sh or bash) by the tests that need root-owned system state: they run as
# root in a private mount namespace, where overlays and tmpfs mounts take every change,
# so the host never changes.
#
#   . "$(dirname "$0")/<path to>/privatesystem.sh"
#   private_enter "$0" "$@"      # first thing: returns inside a private namespace
#   private_scratch              # a tmpfs over /run; $PRIVATE_SCRATCH is a directory on it
#   private_overlay /usr /etc    # writable overlays whose changes stay in the scratch tmpfs
#   private_root_overlay         # or one of the whole root file system, at $PRIVATE_ROOT
#   private_start_system_bus     # dbus-daemon --system and polkitd on the private /run
#   trap private_stop_services EXIT
#
# A test that cannot have the namespace prints "SKIPPED: <reason>" and exits 77. pass, fail
# and summary report the checks.

PRIVATE_SKIP=77

# The checks' report: pass <what>, fail <what>, and summary at the end.
passes=0
failures=0
pass() {
    echo "ok: $*"
    passes=$((passes + 1))
}
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
summary() {
    echo "summary: $passes passed, $failures failed"
}
# compare <what> <expected> <actual>: passes when both are equal, else prints both sides.
compare() {
    if [ "$3" = "$2" ]; then
        pass "$1"
    else
        fail "$1"
        echo "  expected:"
        echo "$2" | sed 's/^/    /'
        echo "  actual:"
        echo "$3" | sed 's/^/    /'
    fi
}

# private_skip <reason>
private_skip() {
    echo "SKIPPED: $*"
    exit $PRIVATE_SKIP
}

# private_check: says why there can be no private namespace here (and fails), or nothing.
private_check() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "needs root, for a private mount namespace"
        return 1
    fi
    # "unchanged": the default would make / private right away, which fails with EINVAL
    # where / is not a mount point (a chroot); private_enter copes with that itself.
    if ! unshare -m --propagation unchanged true 2>/dev/null; then
        echo "cannot create a mount namespace here (unshare -m failed)"
        return 1
    fi
    return 0
}

# private_enter <script> [arguments...]: runs the script again in a new mount namespace with
# every mount private, and returns there. Call it before anything else.
private_enter() {
    _private_shell=sh
    [ -n "${BASH_VERSION:-}" ] && _private_shell=bash
    case "${DEVICERULES_PRIVATE_STAGE:-}" in
    '')
        _private_reason=$(private_check) || private_skip "$_private_reason"
        export DEVICERULES_PRIVATE_STAGE=namespace
        exec unshare -m --propagation unchanged "$_private_shell" "$@"
        ;;
    namespace)
        if mountpoint -q /; then
            mount --make-rprivate / || private_skip "cannot make the mount tree private"
        else
            # A chroot: / is a plain directory, so the mount it lives on cannot be named from
            # here and stays shared with the host; anything mounted on it would appear there
            # too. A recursive bind of / is a mount root that can be made private: it is built
            # on a private tmpfs stacked over a mount point this namespace can see, and the
            # test goes on in a chroot into it.
            _private_base=
            for _private_dir in /run /tmp /dev /proc /sys; do
                if mountpoint -q "$_private_dir"; then
                    _private_base=$_private_dir
                    break
                fi
            done
            [ -n "$_private_base" ] || private_skip "/ is not a mount point and no mount point is visible to make one on"
            mount --make-private "$_private_base" &&
                mount -t tmpfs -o mode=0700 devicerules-root "$_private_base" &&
                mkdir "$_private_base/root" &&
                mount --rbind / "$_private_base/root" &&
                mount --make-rprivate "$_private_base/root" ||
                private_skip "/ is not a mount point and it cannot be made one"
            # The copy holds the stacked tmpfs too; without it the copy shows the real one.
            umount "$_private_base/root$_private_base"
            # Keeps the working directory, which the chroot would otherwise reset to /.
            _private_cwd=$(pwd)
            export DEVICERULES_PRIVATE_STAGE=private
            exec chroot "$_private_base/root" \
                "$_private_shell" -c 'cd "$1" && shift && exec "$0" "$@"' "$_private_shell" "$_private_cwd" "$@"
        fi
        ;;
    private) ;;
    *)
        echo "private_enter: unknown stage $DEVICERULES_PRIVATE_STAGE" >&2
        exit 70
        ;;
    esac
    unset DEVICERULES_PRIVATE_STAGE
    # Never go on unless the root really is private now.
    if [ "$(findmnt -n -o PROPAGATION /)" != private ]; then
        echo "private_enter: / is not private: $(findmnt -n -o TARGET,PROPAGATION /)" >&2
        exit 70
    fi
}

# private_scratch: a fresh tmpfs over /run (so /run/dbus, /run/udev and the rest start empty)
# and the directory $PRIVATE_SCRATCH on it for overlays, logs and stages.
private_scratch() {
    mount -t tmpfs -o mode=0755 devicerules-run /run || private_skip "cannot mount a tmpfs on /run"
    PRIVATE_SCRATCH=/run/devicerules-test
    mkdir -p -m 0700 "$PRIVATE_SCRATCH" /run/dbus /run/udev
    chmod 0755 /run/dbus /run/udev
}

# private_overlay <directory...>: an overlay over each directory; writes go to the scratch tmpfs.
private_overlay() {
    [ -n "${PRIVATE_SCRATCH:-}" ] || private_scratch
    for _private_dir in "$@"; do
        _private_layer=$PRIVATE_SCRATCH/overlay$(echo "$_private_dir" | tr / _)
        mkdir -p "$_private_layer/upper" "$_private_layer/work"
        mount -t overlay devicerules-overlay \
            -o "lowerdir=$_private_dir,upperdir=$_private_layer/upper,workdir=$_private_layer/work" "$_private_dir" ||
            private_skip "cannot mount an overlay over $_private_dir"
    done
}

# private_root_overlay: a writable overlay of the whole root file system (with /usr, /etc
# and /var, also where they are file systems of their own) at $PRIVATE_ROOT, for tools that
# take a root directory (dpkg --root) and may write anywhere, even where the host has no
# directory. Its changes stay in the scratch tmpfs.
private_root_overlay() {
    [ -n "${PRIVATE_SCRATCH:-}" ] || private_scratch
    PRIVATE_ROOT=$PRIVATE_SCRATCH/root
    for _private_dir in / /usr /etc /var; do
        [ "$_private_dir" = / ] || mountpoint -q "$_private_dir" || continue
        _private_layer=$PRIVATE_SCRATCH/root-layer$(echo "$_private_dir" | tr / _)
        mkdir -p "$_private_layer/upper" "$_private_layer/work" "$PRIVATE_ROOT$_private_dir"
        mount -t overlay devicerules-root \
            -o "lowerdir=$_private_dir,upperdir=$_private_layer/upper,workdir=$_private_layer/work" \
            "$PRIVATE_ROOT$_private_dir" || private_skip "cannot mount an overlay over $_private_dir"
    done
}

# private_grant_root <name>: polkitd grants nothing to root on its own, and root has no
# login session here. This rule, in the private /etc only, stands in for an administrator who
# has authenticated: it grants the module's actions to root alone, so every other user still
# meets the installed policy.
private_grant_root() {
    mkdir -p /etc/polkit-1/rules.d
    cat >"/etc/polkit-1/rules.d/10-devicerules-$1-test.rules" <<'RULES'
polkit.addRule(function(action, subject) {
    if (action.id.indexOf("org.devicerules.kcm.devsrules.") == 0 && subject.user == "root") {
        return polkit.Result.YES;
    }
});
RULES
}

# private_run_as <user> <program> <args...>: runs a client as the user with English texts and
# no leak report, its standard error appended to $PRIVATE_CLIENT_LOG (set by the test).
private_run_as() {
    _private_user=$1
    shift
    if [ "$_private_user" = root ]; then
        env LC_ALL=C.UTF-8 LANGUAGE= ASAN_OPTIONS=detect_leaks=0 "$@" 2>>"$PRIVATE_CLIENT_LOG"
    else
        runuser -u "$_private_user" -- env LC_ALL=C.UTF-8 LANGUAGE= ASAN_OPTIONS=detect_leaks=0 "$@" 2>>"$PRIVATE_CLIENT_LOG"
    fi
}

# private_helper_pid: prints the process id of the helper the bus started; nothing when none runs.
private_helper_pid() {
    dbus-send --system --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:org.devicerules.kcm.devsrules 2>/dev/null | awk '{print $2}'
}

# private_stop_helper: ends the helper that the bus started, if one runs.
private_stop_helper() {
    _private_helper=$(private_helper_pid)
    [ -n "$_private_helper" ] && kill "$_private_helper" 2>/dev/null
    return 0
}

# private_bus_has <name>: whether the name has an owner on the (private) system bus.
private_bus_has() {
    dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

# _private_wait_for <name> <log>: waits up to ten seconds for the name on the bus.
_private_wait_for() {
    for _private_i in $(seq 100); do
        private_bus_has "$1" && return 0
        sleep 0.1
    done
    cat "$2"
    return 1
}

# private_start_system_bus [log directory]: dbus-daemon --system and polkitd, their output
# in dbus.txt and polkit.txt; $PRIVATE_DBUS_PID and $PRIVATE_POLKIT_PID. Needs /run/dbus
# private (private_scratch) and the overlays the daemons read their configuration from.
# PRIVATE_POLKIT_LOG=1: polkitd also writes what the rules log (polkit.log) to polkit.txt.
private_start_system_bus() {
    _private_log=${1:-$PRIVATE_SCRATCH}
    mkdir -p "$_private_log"
    dbus-daemon --system --nofork --nopidfile --nosyslog >"$_private_log/dbus.txt" 2>&1 &
    PRIVATE_DBUS_PID=$!
    _private_wait_for org.freedesktop.DBus "$_private_log/dbus.txt" || {
        echo "FAIL: the system bus did not start"
        exit 1
    }
    _private_polkit_debug=--no-debug
    [ "${PRIVATE_POLKIT_LOG:-}" = 1 ] && _private_polkit_debug=
    # shellcheck disable=SC2086 # no word when empty
    /usr/lib/polkit-1/polkitd $_private_polkit_debug >"$_private_log/polkit.txt" 2>&1 &
    PRIVATE_POLKIT_PID=$!
    _private_wait_for org.freedesktop.PolicyKit1 "$_private_log/polkit.txt" || {
        echo "FAIL: polkitd did not own its name"
        exit 1
    }
}

# private_stop_services: ends the daemons private_start_system_bus started.
private_stop_services() {
    [ -n "${PRIVATE_POLKIT_PID:-}" ] && kill "$PRIVATE_POLKIT_PID" 2>/dev/null
    [ -n "${PRIVATE_DBUS_PID:-}" ] && kill "$PRIVATE_DBUS_PID" 2>/dev/null
    wait 2>/dev/null
    return 0
}
