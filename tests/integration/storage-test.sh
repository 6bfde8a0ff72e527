#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# The storage daemon on controlled devices, as desktop users meet it: the real udisksd on a
# private system bus with a real polkitd, which runs the installed rule and storage check;
# loop devices whose nodes and udev database entries udev's own rule engine made from the
# records that vexa-adm committed. Ordinary users ask with udisksctl; a test rule gives them
# what an active local session gets, so that only the installed rule can refuse. Each row
# is checked by the daemon's answer and by the mount table.
#
#   storage-test.sh <build dir configured with prefix /usr>
#
# Runs as root in a private mount namespace (tests/integration/storagesystem.sh); exits 77
# (skipped) when it is not root or cannot get one.
set -uo pipefail

. "$(dirname "$0")/../privatesystem.sh"
if [ $# -ne 1 ]; then
    echo "usage: $0 <build dir>" >&2
    exit 2
fi
private_enter "$0" "$(realpath "$1")"
. "$(dirname "$0")/modulesystem.sh"
. "$(dirname "$0")/storagesystem.sh"

storage_private_system "$1"
log=$PRIVATE_SCRATCH/log
storage_users
trap storage_stop EXIT
# A test that ctest stops still detaches its loop devices.
trap 'exit 143' TERM INT HUP
check=/usr/libexec/vexa-storage-check
for file in "$check" /usr/share/polkit-1/rules.d/10-vexa-dcc-storage.rules; do
    grep -qx -- "-- \(Installing\|Up-to-date\): $PRIVATE_SCRATCH/stage$file" "$log/install.txt" && [ -e "$file" ] ||
        fail "the build does not install $file"
done

# --- The devices --------------------------------------------------------------------
images=$PRIVATE_SCRATCH/images
mkdir -p "$images"
# image <file> <size>: an ext4 file system in a file.
image() {
    truncate -s "$2" "$1" && mkfs.ext4 -q -F "$1" || {
        echo "FAIL: cannot make $1"
        exit 1
    }
}
# The device most rows change the record of.
image "$images/stick.img" 64M
storage_attach "$images/stick.img"
stick=$storage_device
# A disk with one partition, which no record names.
truncate -s 64M "$images/disk.img"
printf 'label: dos\nstart=2048, type=83\n' | sfdisk -q "$images/disk.img"
storage_attach "$images/disk.img" -P
disk=$storage_device
partition=${disk}p1
mkfs.ext4 -q "$partition"
# A loop device on a file of a controlled device.
image "$images/base.img" 64M
storage_attach "$images/base.img"
base=$storage_device
mkdir "$PRIVATE_SCRATCH/base"
mount "$base" "$PRIVATE_SCRATCH/base"
image "$PRIVATE_SCRATCH/base/inner.img" 32M
storage_attach "$PRIVATE_SCRATCH/base/inner.img"
inner=$storage_device
# An encrypted volume; the users read its key.
vault=
if command -v cryptsetup >/dev/null; then
    keys=/run/devicerules-keys
    mkdir -m 0755 "$keys"
    printf 'storage test key' >"$keys/vault"
    chmod 0644 "$keys/vault"
    truncate -s 32M "$images/vault.img"
    storage_attach "$images/vault.img"
    vault=$storage_device
    cryptsetup luksFormat -q --type luks2 --pbkdf pbkdf2 --pbkdf-force-iterations 1000 --key-file "$keys/vault" "$vault" >"$log/cryptsetup.txt" 2>&1 || {
        cat "$log/cryptsetup.txt"
        fail "cryptsetup luksFormat $vault"
        vault=
    }
fi
echo "devices: stick $stick, disk $disk with $partition, base $base holding $inner${vault:+, vault $vault}"

# The records that stay; the stick's comes and goes with the rows.
fixed=("$(storage_record disk "$disk" root dcc-group 0660)" "$(storage_record base "$base" root dcc-group 0660)")
[ -n "$vault" ] && fixed+=("$(storage_record vault "$vault" root dcc-group 0660)")
# stick_record <owner group mode | none>: committed, and udev has handled the stick's event.
stick_record() {
    if [ "$1" = none ]; then
        storage_commit "${fixed[@]}"
    else
        # shellcheck disable=SC2086 # three words
        storage_commit "${fixed[@]}" "$(storage_record stick "$stick" $1)"
    fi
    storage_event "$stick"
}

storage_adm state enable
stick_record "root dcc-group 0660"
for node in "$stick" "$disk" "$partition" "$base" "$inner" ${vault:+"$vault"}; do
    storage_event "$node" add
done
# Neither the partition nor the inner loop device is controlled itself; their nodes let anyone
# read and write, so that only what they sit on can refuse.
chmod 0666 "$partition" "$inner"

storage_grant_session storage-test
PRIVATE_POLKIT_LOG=1 private_start_system_bus "$log"
storage_start_udisks
echo "system bus, polkitd and udisksd (pid $STORAGE_UDISKS_PID) are up"

# --- Checks -------------------------------------------------------------------------
# expect_mount <what> <user> <node> <mounted|refused>: the answer the user gets, as printed.
expect_mount() {
    local what=$1 user=$2 node=$3 expected=$4
    storage_mount "$user" "$node"
    echo "  $user\$ udisksctl mount -b $node --no-user-interaction"
    echo "$storage_output" | sed 's/^/    /'
    case $expected in
    mounted)
        if [ -n "$storage_mount_point" ] && [[ $storage_output == "Mounted $node at $storage_mount_point"* ]]; then
            pass "$what: mounted for $user"
        else
            fail "$what: not mounted for $user (mount point: ${storage_mount_point:-none})"
        fi
        ;;
    refused)
        if [ -z "$storage_mount_point" ] && [[ $storage_output == *"Not authorized to perform operation"* ]]; then
            pass "$what: refused to $user, nothing mounted"
        else
            fail "$what: not refused to $user (mount point: ${storage_mount_point:-none})"
        fi
        ;;
    esac
    storage_unmount "$node"
}
# expect_logged <what> <text>: polkitd logged the refusal with its reason.
expect_logged() {
    if grep -qF -- "$2" "$log/polkit.txt"; then
        grep -F -- "$2" "$log/polkit.txt" | tail -1 | sed 's/^/    polkitd: /'
        pass "$1"
    else
        fail "$1: polkitd logged no \"$2\""
        tail -5 "$log/polkit.txt" | sed 's/^/    /'
    fi
}

# --- What a record says -------------------------------------------------------------
echo "== the stick's record"
while IFS='|' read -r record user expected what; do
    [ -z "$record" ] && continue
    stick_record "$record"
    expect_mount "$what (record: $record)" "$user" "$stick" "$expected"
done <<'TABLE'
dcc-owner root 0600|dcc-owner|mounted|the owner may read and write
root dcc-group 0660|dcc-member|mounted|a member of the group may read and write
root root 0666|dcc-other|mounted|everyone may read and write
root dcc-group 0660|dcc-other|refused|neither the owner nor in the group
root users 0660|dcc-other|mounted|the record's group is the user's now
dcc-other root 0066|dcc-other|refused|the owner's own bits deny what the others' give
root dcc-group 0640|dcc-member|refused|the group may only read
root root 0600|dcc-admin|mounted|an administrator keeps the daemon's policy
none|dcc-other|mounted|no line controls it any more (it keeps udev's sticky tag)
TABLE
expect_logged "the refusal is logged with its reason" \
    "refused to dcc-other: refused: dcc-other may not read and write $stick (root:dcc-group 0660), which device control controls"

# vexa-adm status names whom the daemon serves, for any user, as the check decides: by the
# tag of the device's last event.
status_as_nobody() {
    setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/sbin/vexa-adm status "$@" 2>&1
}
storage_commit "${fixed[@]}" "$(storage_record stick "$stick" root dcc-group 0660)"
grep -qx "  $stick  *everyone the daemon's own policy lets, until udev handles its event" <<<"$(status_as_nobody)" &&
    pass "vexa-adm status: a record not yet applied by udev restricts nobody yet" ||
    fail "vexa-adm status: a record not yet applied by udev: $(status_as_nobody | grep -F "  $stick ")"
expect_mount "a record committed, before udev's event" dcc-other "$stick" mounted
stick_record "root dcc-group 0660"
status=$(status_as_nobody)
echo "  nobody\$ vexa-adm status"
echo "$status" | sed 's/^/    /'
if grep -qx "  $stick  *user root, group dcc-group" <<<"$status" && grep -qx "  $disk  *user root, group dcc-group" <<<"$status"; then
    pass "vexa-adm status names whom the daemon serves"
else
    fail "vexa-adm status does not name whom the daemon serves"
    echo "$status" | sed 's/^/    /'
fi
may_mount=$(status_as_nobody --json |
    python3 -c 'import json, sys; print(" ".join(d["may_mount"] or "-" for d in json.load(sys.stdin)["devices"] if d["node"] == sys.argv[1]))' "$stick" 2>&1)
compare "vexa-adm status --json: may_mount" "user root, group dcc-group" "$may_mount"

# --- Other actions than a mount -----------------------------------------------------
echo "== unmount of another user's mount, format"
storage_mount dcc-member "$stick"
mounted_at=$storage_mount_point
output=$(runuser -u dcc-other -- udisksctl unmount -b "$stick" --no-user-interaction 2>&1)
echo "    $output"
if [ -n "$mounted_at" ] && [[ $output == *"Not authorized to perform operation"* ]] && [ "$(storage_mount_point "$stick")" = "$mounted_at" ]; then
    pass "unmount of dcc-member's mount: refused to dcc-other, still mounted"
else
    fail "unmount of dcc-member's mount: not refused to dcc-other (mounted at '$mounted_at', now at '$(storage_mount_point "$stick")')"
fi
storage_unmount "$stick"
uuid=$(blkid -o value -s UUID "$stick")
output=$(runuser -u dcc-other -- gdbus call --system --dest org.freedesktop.UDisks2 \
    --object-path "/org/freedesktop/UDisks2/block_devices/${stick#/dev/}" --method org.freedesktop.UDisks2.Block.Format \
    vfat "{'auth.no_user_interaction': <true>}" 2>&1)
echo "    $output"
if [[ $output == *"Not authorized to perform operation"* ]] && [ "$(blkid -o value -s UUID "$stick")" = "$uuid" ]; then
    pass "format: refused to dcc-other, the file system is still there"
else
    fail "format: not refused to dcc-other (UUID $uuid, now $(blkid -o value -s UUID "$stick"))"
fi

# --- What the device sits on --------------------------------------------------------
echo "== partitions and stacked devices"
expect_mount "a partition of a controlled disk" dcc-other "$partition" refused
expect_mount "a partition of a controlled disk" dcc-member "$partition" mounted
expect_mount "a loop device on a file of a controlled device" dcc-other "$inner" refused
expect_mount "a loop device on a file of a controlled device" dcc-member "$inner" mounted
if [ -n "$vault" ]; then
    # holders/ fills when the volume is unlocked.
    unlocked() { [ -n "$(ls "/sys/class/block/${vault#/dev/}/holders/")" ]; }
    output=$(runuser -u dcc-other -- udisksctl unlock -b "$vault" --key-file "$keys/vault" --no-user-interaction 2>&1)
    echo "    $output"
    if [[ $output == *"Not authorized to perform operation"* ]] && ! unlocked; then
        pass "unlock of a controlled encrypted volume: refused to dcc-other, nothing unlocked"
    else
        fail "unlock of a controlled encrypted volume: not refused to dcc-other"
    fi
    if grep -qw device-mapper /proc/misc; then
        runuser -u dcc-member -- udisksctl unlock -b "$vault" --key-file "$keys/vault" --no-user-interaction >"$log/unlock.txt" 2>&1
        echo "    $(cat "$log/unlock.txt")"
        if unlocked; then
            pass "unlock of a controlled encrypted volume: unlocked for dcc-member"
            storage_luks+=("$(cat "/sys/class/block/${vault#/dev/}/holders/"*/dm/name)")
        else
            fail "unlock of a controlled encrypted volume: not unlocked for dcc-member"
        fi
    else
        # No device-mapper in this kernel (a container): the daemon can only be seen to go on
        # past the authorization and meet the kernel's refusal.
        output=$(runuser -u dcc-member -- udisksctl unlock -b "$vault" --key-file "$keys/vault" --no-user-interaction 2>&1)
        echo "    $output"
        if [[ $output == "Error unlocking $vault: "* && $output != *NotAuthorized* ]]; then
            pass "unlock of a controlled encrypted volume: authorized for dcc-member (this kernel has no device-mapper to unlock it)"
        else
            fail "unlock of a controlled encrypted volume: dcc-member's unlock did not get past the authorization"
        fi
    fi
else
    fail "cryptsetup is missing (scripts/deps.sh installs cryptsetup-bin): no unlock row"
fi

# --- Device control off, markers, and a check that cannot answer --------------------
echo "== device control off"
stick_record "root dcc-group 0660"
storage_adm state disable
expect_mount "device control switched off, before udev's event" dcc-other "$stick" mounted
storage_event "$stick"
expect_mount "device control off" dcc-other "$stick" mounted
storage_adm state enable

echo "== a udev line that keeps a device out"
cat >/etc/udev/rules.d/50-devicerules-test-refuse.rules <<RULES
KERNEL=="${stick#/dev/}", ENV{VEXA_STORAGE}="refuse"
RULES
stick_record none
expect_mount "a device that udev marks VEXA_STORAGE=refuse" dcc-other "$stick" refused
expect_mount "a device that udev marks VEXA_STORAGE=refuse" dcc-admin "$stick" mounted
rm /etc/udev/rules.d/50-devicerules-test-refuse.rules
stick_record none
expect_mount "a device no line controls" dcc-other "$stick" mounted

echo "== removable storage that no record lists"
# Stands in for 60-persistent-storage.rules, which names the bus of a real USB stick.
cat >/etc/udev/rules.d/50-devicerules-test-usb.rules <<RULES
KERNEL=="${stick#/dev/}", ENV{ID_BUS}="usb"
RULES
storage_adm unlisted storage
storage_event "$stick"
expect_mount "unlisted USB storage kept out" dcc-other "$stick" refused
expect_mount "unlisted USB storage kept out" dcc-admin "$stick" mounted
compare "unlisted USB storage: its node" "root root 600" "$(stat -c '%U %G %a' "$stick")"
stick_record "root dcc-group 0660"
expect_mount "a listed stick, as its record says" dcc-other "$stick" refused
expect_mount "a listed stick, as its record says" dcc-member "$stick" mounted
stick_record none
storage_adm unlisted allow
storage_event "$stick"
expect_mount "unlisted devices allowed again, after the change event" dcc-other "$stick" mounted
rm /etc/udev/rules.d/50-devicerules-test-usb.rules
stick_record none

echo "== a check that cannot answer"
mv "$check" "$check.away"
expect_mount "the check program missing" dcc-other "$stick" refused
expect_logged "the missing check is logged" "on $stick refused to dcc-other: the storage check gave no answer"
printf '#!/bin/sh\nexit 3\n' >"$check"
chmod 0755 "$check"
expect_mount "the check program failing" dcc-other "$stick" refused
printf '#!/bin/sh\necho maybe\n' >"$check"
expect_mount "the check program answering what the rule does not know" dcc-other "$stick" refused
mv "$check.away" "$check"
printf 'maybe\n' >/etc/vexa/device-control
expect_mount "a device-control state the check cannot read" dcc-other "$stick" refused
expect_logged "the unreadable state is logged" "refused to dcc-other: failed: /etc/vexa/device-control holds neither"
printf 'enabled\n' >/etc/vexa/device-control
expect_mount "the check answers again" dcc-other "$stick" mounted

summary
[ $failures -eq 0 ]
