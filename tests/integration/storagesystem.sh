# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Sourced (bash) by the tests and benchmarks of the storage daemon on controlled devices,
# after tests/privatesystem.sh, tests/integration/modulesystem.sh and private_enter. The
# real udisksd, polkitd and udev's own rule engine ("udevadm test", which sets the node and
# writes udev's database entry as udevd would, and a udevd for the events udisksd asks for)
# run on loop devices, all in the private namespace:
#   storage_private_system <build dir>              overlays, private /dev, the build installed;
#                                                   logs in $PRIVATE_SCRATCH/log
#   storage_users                                   the test's accounts
#   storage_grant_session <name>                    what a session gets, for them
#   storage_attach <image> [losetup options]        a loop device; $storage_device its node
#   storage_commit <records JSON...>                the device database, committed
#   storage_event <node> [add|change]               udev's rules applied to the device
#   storage_start_udisks                            the storage daemon on the private bus
#   storage_mount <user> <node>                     udisksctl mount as the user; sets
#                                                   $storage_output, $storage_mount_point
#   storage_unmount <node>                          unmounted by root, the daemon told
#   storage_stop                                    everything ends, the loop devices go
# The host keeps its /dev, /run, /etc, /usr, /var and /media: all it sees are the loop
# devices (detached at the end) and the change events that udisksd has the kernel send for
# them after each mount.

storage_loops=()
storage_luks=()
STORAGE_UDISKS_PID=

# The users the rows ask for; dcc-admin is an administrator for polkit (group sudo).
storage_users() {
    groupadd -f dcc-group && groupadd -f sudo &&
        useradd -M -N -g users -s /usr/sbin/nologin dcc-owner &&
        useradd -M -N -g users -G dcc-group -s /usr/sbin/nologin dcc-member &&
        useradd -M -N -g users -s /usr/sbin/nologin dcc-other &&
        useradd -M -N -g users -G sudo -s /usr/sbin/nologin dcc-admin || {
        echo "FAIL: cannot create the test's accounts in the private /etc"
        exit 1
    }
}

# storage_grant_session <name>: the test's users (dcc-*) get every action of the storage
# daemon, as its policy gives an active local session. The rule sorts after the installed
# one, as an administrator's own rules in /etc/polkit-1/rules.d would.
storage_grant_session() {
    mkdir -p /etc/polkit-1/rules.d
    cat >"/etc/polkit-1/rules.d/90-devicerules-$1.rules" <<'RULES'
polkit.addRule(function(action, subject) {
    if (action.id.indexOf("org.freedesktop.udisks2.") == 0 && subject.user.indexOf("dcc-") == 0)
        return polkit.Result.YES;
});
RULES
}

# storage_private_system <build dir>
storage_private_system() {
    local tool
    for tool in udisksctl /usr/libexec/udisks2/udisksd losetup mkfs.ext4 sfdisk udevadm; do
        command -v "$tool" >/dev/null || {
            echo "FAIL: $tool is missing (scripts/deps.sh installs it)"
            exit 1
        }
    done
    private_scratch
    # /var: udisksd keeps state under /var/lib/udisks2; /media: where it mounts.
    private_overlay /usr /etc /var
    mount -t tmpfs -o mode=0755 devicerules-media /media || private_skip "cannot mount a tmpfs on /media"
    module_install "$1" "$PRIVATE_SCRATCH/log"
    # A /dev of this namespace only, so that the owners and modes udev's rules give the test's
    # nodes never reach the host's; the loop devices get their nodes here (storage_attach).
    mount -t tmpfs -o mode=0755 devicerules-dev /dev || private_skip "cannot mount a tmpfs on /dev"
    [ "$(stat -f -c %T /dev)" = tmpfs ] || {
        echo "FAIL: /dev is not a private tmpfs"
        exit 1
    }
    mknod -m 0666 /dev/null c 1 3 && mknod -m 0666 /dev/zero c 1 5 && mknod -m 0666 /dev/full c 1 7 &&
        mknod -m 0666 /dev/random c 1 8 && mknod -m 0666 /dev/urandom c 1 9 &&
        mkdir -p /dev/mapper /dev/shm /dev/block && mknod -m 0600 /dev/mapper/control c 10 236 || {
        echo "FAIL: cannot make the private device nodes"
        exit 1
    }
    # Only our rules and the file-system probe, so that udev's other rules change nothing.
    mount -t tmpfs -o mode=0755 devicerules-rules /etc/udev/rules.d &&
        mount -t tmpfs -o mode=0755 devicerules-rules /usr/lib/udev/rules.d || private_skip "cannot mount a tmpfs on the udev rules folders"
    if [ -d /lib/udev/rules.d ] && ! [ /lib/udev/rules.d -ef /usr/lib/udev/rules.d ]; then
        mount -t tmpfs -o mode=0755 devicerules-rules /lib/udev/rules.d
    fi
    echo 'SUBSYSTEM=="block", IMPORT{builtin}="blkid"' >/usr/lib/udev/rules.d/60-devicerules-test-blkid.rules
    mkdir -p /run/udev/data
}

# storage_node <kernel name>: the node of a block device in the private /dev.
storage_node() {
    local numbers
    numbers=$(cat "/sys/class/block/$1/dev") || return 1
    [ -b "/dev/$1" ] || mknod -m 0600 "/dev/$1" b "${numbers%%:*}" "${numbers##*:}"
}

# storage_attach <image> [losetup options]: a free loop device, set up here (a backing file
# is named by its path in the namespace that set it up); other tests take loop devices at the
# same time, so a device taken between the look and the set-up means another look.
# $storage_device is its node in the private /dev.
storage_attach() {
    local image=$1 node name part
    shift
    [ -c /dev/loop-control ] || mknod -m 0600 /dev/loop-control c 10 237
    for _ in $(seq 10); do
        node=$(losetup -f) && storage_node "${node#/dev/}" && losetup "$@" "$node" "$image" 2>/dev/null && break
        node=
    done
    [ -n "$node" ] || {
        echo "FAIL: no loop device for $image"
        exit 1
    }
    name=${node#/dev/}
    storage_loops+=("$name")
    # The partitions that -P has the kernel scan appear a moment later; where the kernel's
    # scan finds none (seen in containers), they are added one by one.
    if [[ " $* " == *" -P "* ]]; then
        for _ in $(seq 10); do
            compgen -G "/sys/class/block/$name/${name}p*" >/dev/null && break
            sleep 0.1
        done
        compgen -G "/sys/class/block/$name/${name}p*" >/dev/null || partx -a "/dev/$name" || {
            echo "FAIL: no partitions on /dev/$name"
            exit 1
        }
    fi
    for part in /sys/class/block/"$name"/"$name"p*; do
        [ -e "$part" ] && storage_node "$(basename "$part")"
    done
    storage_device=/dev/$name
}

# storage_record <name> <node> <user> <group> <mode, octal>: one device record matching the node.
storage_record() {
    printf '{"name": "%s", "enabled": true, "description": "", "expressions": ["KERNEL==%s"], "user": "%s", "group": "%s", "mode": %d, "level": 0, "categories": 0, "success_audit": 0, "failure_audit": 0, "rules": []}' \
        "$1" "${2#/dev/}" "$3" "$4" "$((8#$5))"
}

# storage_adm <arguments...>: vexa-adm where it sees no udevd, so that it sends no change
# event (its lines name no subsystem: every device of the host would get one); the private
# udevd is then told to read the new rules. Exit codes 5 and 6 (no udevd) count as success.
storage_adm() {
    unshare -m --propagation private sh -c 'mount -t tmpfs devicerules-udev /run/udev && exec /usr/sbin/vexa-adm "$@"' sh "$@" \
        >>"$PRIVATE_SCRATCH/log/vexa-adm.txt" 2>&1
    case $? in
    0 | 5 | 6) ;;
    *)
        echo "FAIL: vexa-adm $*: $(tail -3 "$PRIVATE_SCRATCH/log/vexa-adm.txt")"
        exit 1
        ;;
    esac
    [ -S /run/udev/control ] && udevadm control --reload
    return 0
}

# storage_commit <records...>: the database holds exactly these, committed.
storage_commit() {
    local IFS=,
    mkdir -p /etc/vexa
    printf '{"format": "vexa-devices", "version": 1, "records": [%s]}\n' "$*" >/etc/vexa/devices.json
    printf '{"format": "vexa-rules", "version": 1, "records": []}\n' >/etc/vexa/rules.json
    storage_adm commit
}

# storage_event <node> [add|change]: udev's rules for the device, as udevd applies them at an
# event: the node's owner, group and mode, and the database entry udisksd and the check read.
storage_event() {
    local syspath
    syspath=$(realpath "/sys/class/block/${1#/dev/}") || return 1
    udevadm test --action="${2:-change}" "$syspath" >>"$PRIVATE_SCRATCH/log/udevadm.txt" 2>&1 || {
        echo "FAIL: udevadm test $syspath: $(tail -3 "$PRIVATE_SCRATCH/log/udevadm.txt")"
        exit 1
    }
}

# storage_start_udisks: udisksd sees the devices whose database entries are there now. It
# triggers a change event after each mount and waits for udev to announce it; a udevd of
# this namespace, with the rules above, does, in a network namespace of their own so that
# its announcements reach no listener of the host. (The kernel's events reach it from every
# device; it handles them in the private /dev and /run/udev only.)
storage_start_udisks() {
    unshare -n sh -c '/lib/systemd/systemd-udevd >"$1/udevd.txt" 2>&1 &
exec /usr/libexec/udisks2/udisksd >"$1/udisks.txt" 2>&1' sh "$PRIVATE_SCRATCH/log" &
    STORAGE_UDISKS_PID=$!
    _private_wait_for org.freedesktop.UDisks2 "$PRIVATE_SCRATCH/log/udisks.txt" || {
        echo "FAIL: udisksd did not own its name"
        exit 1
    }
    for _ in $(seq 50); do
        [ -S /run/udev/control ] && return 0
        sleep 0.1
    done
    echo "FAIL: the private udevd did not start: $(cat "$PRIVATE_SCRATCH/log/udevd.txt")"
    exit 1
}

# storage_mount_point <node>: where the node is mounted in this namespace; empty when nowhere.
storage_mount_point() {
    awk -v node="$1" '$1 == node { print $2; exit }' /proc/self/mounts
}

# storage_mount <user> <node>: the storage daemon asked as the user asks from a session;
# $storage_output is its answer, $storage_mount_point where the node is mounted afterwards.
storage_mount() {
    storage_output=$(runuser -u "$1" -- udisksctl mount -b "$2" --no-user-interaction 2>&1)
    storage_mount_point=$(storage_mount_point "$2")
}

# storage_unmount <node>: root unmounts, and the daemon has seen it before the next mount.
storage_unmount() {
    local point
    point=$(storage_mount_point "$1")
    [ -n "$point" ] || return 0
    umount "$point"
    for _ in $(seq 50); do
        udisksctl info -b "$1" 2>/dev/null | grep -q "MountPoints: *$" && return 0
        sleep 0.1
    done
    echo "FAIL: udisksd still takes $1 for mounted"
    exit 1
}

# storage_stop: daemons, mapped devices, then each loop device with its mounts, the later
# ones first (a backing file may lie on an earlier one).
storage_stop() {
    local name point i
    [ -n "$STORAGE_UDISKS_PID" ] && kill "$STORAGE_UDISKS_PID" 2>/dev/null
    [ -S /run/udev/control ] && udevadm control --exit 2>/dev/null
    private_stop_services
    for name in "${storage_luks[@]}"; do
        cryptsetup close "$name" 2>/dev/null
    done
    for ((i = ${#storage_loops[@]} - 1; i >= 0; i--)); do
        name=${storage_loops[$i]}
        for point in $(awk -v node="/dev/$name" '$1 == node || index($1, node "p") == 1 { print $2 }' /proc/self/mounts | sort -r); do
            umount "$point"
        done
        losetup -d "/dev/$name"
    done
}
