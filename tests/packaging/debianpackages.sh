#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Builds the Debian packages from the checkout, checks them with lintian, and installs,
# reinstalls over themselves and purges them in a private overlay of the whole root file
# system, so that neither the host's files nor its dpkg database ever change:
#   debianpackages.sh <checkout> <work directory>
# An administrator's edit of /etc/zelta/levels must survive the reinstall, the removal must
# switch device control off while the tools are still there, and after the purge nothing of
# the packages, nor anything the tools wrote, may be left.
set -uo pipefail

. "$(dirname "$0")/../privatesystem.sh"
if [ $# -ne 2 ]; then
    echo "usage: $0 <checkout> <work directory>" >&2
    exit 2
fi
private_enter "$0" "$(realpath "$1")" "$(realpath -m "$2")"
checkout=$1
work=$2
packages=(devicerules-platform-tools devicerules-helper devicerules-kcm)

finish() {
    summary
    [ "$failures" -eq 0 ]
    exit
}

# --- Build and lintian --------------------------------------------------------------
# A copy without build trees: dpkg-buildpackage writes the packages beside the source.
rm -rf "$work"
mkdir -p "$work/source"
tar -C "$checkout" --exclude=./build --exclude=./.git --exclude='./obj-*' -cf - . | tar -C "$work/source" -xf -
if (cd "$work/source" && DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1; then
    pass "dpkg-buildpackage -us -uc -b"
else
    tail -n 40 "$work/build.log"
    fail "dpkg-buildpackage -us -uc -b (log: $work/build.log)"
    finish
fi
debs=()
for package in "${packages[@]}"; do
    debs+=("$work/${package}_$(dpkg-parsechangelog -l "$checkout/debian/changelog" -S Version)_$(dpkg --print-architecture).deb")
done
lintian_status=0
lintian --fail-on error "$work"/*.changes >"$work/lintian.txt" 2>&1 || lintian_status=$?
echo "lintian:"
grep -v '^running with root privileges' "$work/lintian.txt" | sed 's/^/  /' | grep . || echo "  (no tags)"
[ "$lintian_status" -eq 0 ] && pass "lintian reports no error" || fail "lintian reports errors (exit $lintian_status)"

# --- The private system -------------------------------------------------------------
private_root_overlay
root=$PRIVATE_ROOT
# A root on which none of the packages' files are, whatever the host has installed.
for deb in "${debs[@]}"; do
    dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' | grep -v -e '/$' -e '^$' | while read -r file; do
        rm -f "$root/$file"
    done
done
rm -rf "$root/etc/vexa" "$root/etc/zelta" "$root/varnexfs" "$root"/etc/udev/rules.d/*-vexa-dcc*.rules
# udevd is taken to run (vexa-adm looks for its control socket) and udevadm is a stand-in
# that logs how it was run and which rules the main file held then: the host's udev never
# sees anything.
mkdir -p "$root/run/udev"
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$root/run/udev/control" ||
    private_skip "cannot create a unix socket in the private root"
cat >"$root/usr/bin/udevadm" <<'STANDIN'
#!/bin/sh
echo "$*" >>/run/udevadm.log
if [ "$1" = control ]; then
    echo "rules then: $(grep -h '^# Device control' /etc/udev/rules.d/60-vexa-dcc.rules 2>/dev/null || echo none)" >>/run/udevadm.log
fi
exit 0
STANDIN
chmod 0755 "$root/usr/bin/udevadm"
# What must be as it was after the purge: every path, and the content of /etc. dpkg's own
# records, logs and caches that triggers refresh are left out.
snapshot() {
    (cd "$root" && find etc usr var varnexfs -xdev 2>/dev/null |
        grep -vE '^var/(lib/dpkg|log|cache/man|cache/debconf|cache/ldconfig)(/|$)' | sort)
    (cd "$root" && find etc -xdev -type f -print0 | sort -z | xargs -0 sha256sum)
}
snapshot >"$work/before.txt"

in_root() { chroot "$root" "$@"; }
installed() {
    local package status
    for package in "${packages[@]}"; do
        status=$(dpkg --root="$root" -s "$package" 2>/dev/null | sed -n 's/^Status: //p')
        [ "$status" = "install ok installed" ] || { echo "$package: ${status:-not installed}"; return 1; }
    done
}

# --- Install ------------------------------------------------------------------------
if dpkg --root="$root" -i "${debs[@]}" >"$work/install.log" 2>&1 && installed; then
    pass "the three packages install"
else
    cat "$work/install.log"
    fail "install: $(installed)"
    finish
fi
conffiles=$(dpkg-query --root="$root" -W -f='${Conffiles}\n' devicerules-platform-tools | awk '{print $1}' | sort | tr '\n' ' ')
[ "$conffiles" = "/etc/zelta/categories /etc/zelta/levels /etc/zelta/mac-control /etc/zelta/security-mode " ] &&
    pass "the settings under /etc/zelta are conffiles" || fail "conffiles: '$conffiles'"
for file in /usr/sbin/vexa-adm /usr/sbin/zelta-mac-control /usr/share/man/man8/vexa-adm.8.gz /usr/share/bash-completion/completions/vexa-adm \
    /usr/share/polkit-1/actions/org.devicerules.kcm.devsrules.policy /varnexfs/fs-audit-info \
    /usr/libexec/vexa-storage-check /usr/share/polkit-1/rules.d/10-vexa-dcc-storage.rules \
    /usr/share/qlogging-categories5/devicerules.categories /lib/systemd/system/vexa-undo-pending.service; do
    [ -e "$root$file" ] || fail "not installed: $file"
done
# The boot-time undo of unconfirmed switches is on without a start by the install.
[ -L "$root/etc/systemd/system/sysinit.target.wants/vexa-undo-pending.service" ] &&
    pass "the boot-time undo is enabled" || fail "vexa-undo-pending.service is not enabled"
# The storage daemon's rule and check come with the tools whose rules they follow.
owners=$(dpkg-query --root="$root" -S /usr/libexec/vexa-storage-check /usr/share/polkit-1/rules.d/10-vexa-dcc-storage.rules 2>&1 | cut -d: -f1 | sort -u)
[ "$owners" = devicerules-platform-tools ] && pass "the storage rule and check are in devicerules-platform-tools" ||
    fail "the storage rule and check belong to: $owners"

# The administrator edits a setting, the helper writes the database (empty here) and the
# tools write what they write in use.
echo "4 Top secret" >>"$root/etc/zelta/levels"
edited=$(sha256sum <"$root/etc/zelta/levels")
in_root /usr/sbin/zelta-mac-control disable || fail "zelta-mac-control disable in the installed system"
mkdir -p "$root/etc/vexa"
printf '{"format": "vexa-devices", "version": 1, "records": []}\n' >"$root/etc/vexa/devices.json"
printf '{"format": "vexa-rules", "version": 1, "records": []}\n' >"$root/etc/vexa/rules.json"
in_root /usr/sbin/vexa-adm state enable >/dev/null || fail "vexa-adm state enable in the installed system"
in_root /usr/sbin/vexa-adm commit >/dev/null || fail "vexa-adm commit in the installed system"
for file in /etc/vexa/device-control /etc/udev/rules.d/60-vexa-dcc.rules /etc/udev/rules.d/72-vexa-dcc-late.rules; do
    [ -e "$root$file" ] || fail "the tools did not write $file"
done

# --- Reinstall over itself ----------------------------------------------------------
if dpkg --root="$root" --force-confold -i "${debs[@]}" >"$work/reinstall.log" 2>&1 && installed; then
    pass "the packages reinstall over themselves"
else
    cat "$work/reinstall.log"
    fail "reinstall: $(installed)"
fi
[ "$(sha256sum <"$root/etc/zelta/levels")" = "$edited" ] && pass "the edited /etc/zelta/levels survives the reinstall" ||
    fail "/etc/zelta/levels after the reinstall: $(tail -n 2 "$root/etc/zelta/levels")"
[ "$(in_root /usr/sbin/zelta-mac-control is-enabled)" = disabled ] && pass "the MAC switch survives the reinstall" ||
    fail "the MAC switch was reset by the reinstall"
[ "$(in_root /usr/sbin/vexa-adm state)" = enabled ] && pass "device control stays on across the reinstall" ||
    fail "device control was reset by the reinstall"

# --- Purge --------------------------------------------------------------------------
rm -f "$root/run/udevadm.log"
if dpkg --root="$root" --purge "${packages[@]}" >"$work/purge.log" 2>&1; then
    pass "the packages purge"
else
    cat "$work/purge.log"
    fail "purge"
fi
# Device control was switched off while vexa-adm was still there: udev reloaded rules that
# control nothing, and the devices it controlled got the events that give them what a newly
# plugged device has. Then the purge took the files away.
compare "the removal switches device control off and sends the controlled devices their events" \
    "control --reload --timeout=10
rules then: # Device control is off: no rules.
trigger --action=change --tag-match=vexa-dcc
trigger --action=add --tag-match=vexa-dcc
settle --timeout=5
control --reload
rules then: none" "$(cat "$root/run/udevadm.log" 2>/dev/null)"
for package in "${packages[@]}"; do
    dpkg-query --root="$root" -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^i' && fail "$package is still installed"
done
snapshot >"$work/after.txt"
if cmp -s "$work/before.txt" "$work/after.txt"; then
    pass "nothing is left after the purge: every path and all of /etc as before the install"
else
    fail "the purge left the system changed:"
    diff "$work/before.txt" "$work/after.txt" | head -n 40 | sed 's/^/    /'
fi
finish
