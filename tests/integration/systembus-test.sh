#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# The helper end to end, as users run it: real KAuth requests over a real system bus,
# authorized by a real polkitd, the helper started by bus activation as root, writing the
# device-access database and committing it with the build's own administration tool.
#
#   systembus-test.sh <build dir configured with prefix /usr> <kauth client> <storage client>
#
# Runs as root in a private mount namespace. /usr and /etc are overlays on a tmpfs and /run
# is a tmpfs, and the build is installed into a stage of which only /usr and /etc are copied
# in, so installing the build, writing the database and the udev rules and running the bus
# change nothing on the host. Exits 77 (skipped) when it is not root or cannot get a mount
# namespace.
set -uo pipefail

. "$(dirname "$0")/../privatesystem.sh"
if [ $# -ne 3 ]; then
    echo "usage: $0 <build dir> <kauth client> <storage client>" >&2
    exit 2
fi
private_enter "$0" "$(realpath "$1")" "$(realpath "$2")" "$(realpath "$3")"

build=$1
client_built=$2
storage_built=$3

# --- The private system -------------------------------------------------------------
# A fresh /run: a tool that reloads udev must not reach the host's udev daemon.
private_scratch
private_overlay /usr /etc
scratch=$PRIVATE_SCRATCH

log=$scratch/log
mkdir -p "$log"
# Installed into a stage first: only /usr and /etc are private here, so what the build
# puts elsewhere (the platform's audit-info file) stays in the stage, off the host.
stage=$scratch/stage
if ! DESTDIR="$stage" cmake --install "$build" >"$log/install-staged.txt" 2>&1; then
    cat "$log/install-staged.txt"
    echo "FAIL: cmake --install of $build"
    exit 1
fi
sed "s|: $stage/|: /|" "$log/install-staged.txt" >"$log/install.txt"
if ! cp -a "$stage/usr/." /usr/ || ! cp -a "$stage/etc/." /etc/; then
    echo "FAIL: cannot copy the installed build into the private /usr and /etc"
    exit 1
fi
echo "installed the build: $(grep -c '^-- \(Installing\|Up-to-date\)' "$log/install.txt") files"

helper=/usr/lib/kauth/libexec/devicerules-helper
admin_tool=/usr/sbin/vexa-adm
mac_tool=/usr/sbin/zelta-mac-control
for f in "$helper" /usr/share/dbus-1/system-services/org.devicerules.kcm.devsrules.service \
    /usr/share/dbus-1/system.d/org.devicerules.kcm.devsrules.conf \
    /usr/share/polkit-1/actions/org.devicerules.kcm.devsrules.policy; do
    [ -e "$f" ] || fail "not installed: $f"
done
# The platform tools must be the build's own: a stand-in here would hide exactly the
# faults between the helper and the tools that this test is for.
for tool in "$admin_tool" "$mac_tool"; do
    if grep -qx -- "-- \(Installing\|Up-to-date\): $tool" "$log/install.txt" && [ -x "$tool" ]; then
        pass "the build installs $tool"
    else
        fail "the build does not install $tool; this test runs the real tools only"
    fi
done
if [ $failures -ne 0 ]; then
    summary
    exit 1
fi

# The clients run as root and as an unprivileged user, so they live where both can run them.
client=/usr/lib/devicerules-test/devicerules-kauthclient
storage_client=/usr/lib/devicerules-test/devicerules-storageclient
install -D -m 755 "$client_built" "$client"
install -D -m 755 "$storage_built" "$storage_client"

# Each tool moves aside behind a wrapper that logs the run and then executes it, so the
# checks see exactly which tool ran with which arguments.
runs_log=$scratch/runs.log
: >"$runs_log"
log_runs() {
    local path=$1 name
    name=$(basename "$1")
    mv "$path" "$path.logged"
    cat >"$path" <<EOF
#!/bin/sh
echo "$name \$*" >> $runs_log
exec $path.logged "\$@"
EOF
    chmod 755 "$path"
}
log_runs "$admin_tool"
log_runs "$mac_tool"

# The test starts from an empty device-access database, whatever the build installs there.
database=/etc/vexa
devices_db=$database/devices.json
rules_db=$database/rules.json
udev_rules=/etc/udev/rules.d/60-vexa-dcc.rules
udev_late_rules=/etc/udev/rules.d/72-vexa-dcc-late.rules
mkdir -p "$database"
rm -f "$devices_db" "$rules_db"

# Root stands in for an administrator who has authenticated; the unprivileged user below
# still meets the installed policy.
private_grant_root systembus

# --- The bus and the authority ------------------------------------------------------
stop_services() {
    private_stop_helper
    private_stop_services
}
trap stop_services EXIT

private_start_system_bus "$log"
echo "system bus (pid $PRIVATE_DBUS_PID) and polkitd (pid $PRIVATE_POLKIT_PID) are up"

# --- Check helpers ------------------------------------------------------------------
# run_as <user> <program> <args...>: English texts, whoever runs it.
PRIVATE_CLIENT_LOG=$log/client.txt
run_as() { private_run_as "$@"; }
# request <user> <action> <args...>: the KAuth client's reply text.
request() {
    local user=$1
    shift
    run_as "$user" "$client" "$@"
}
# storage <user> <steps...>: what the module's storage and MAC query saw.
storage() {
    local user=$1
    shift
    run_as "$user" "$storage_client" "$@"
}

# expect <name> <expected reply> <user> <action> <args...>
expect() {
    local name=$1 expected=$2
    shift 2
    compare "$name" "$expected" "$(request "$@")"
}

# expect_storage <name> <expected output> <user> <steps...>
expect_storage() {
    local name=$1 expected=$2
    shift 2
    compare "$name" "$expected" "$(storage "$@")"
}

reply() {
    # reply <error code> <description> [data lines...]
    printf 'error: %s\ndescription: %s' "$1" "$2"
    shift 2
    local line
    for line in "$@"; do printf '\ndata: %s' "$line"; done
}

# The document as data, so that only its content counts, not the library's layout.
canonical_json() {
    python3 -c 'import json, sys; json.dump(json.load(sys.stdin), sys.stdout, sort_keys=True, indent=1)' 2>&1
}
# expect_json <name> <file> <expected document>
expect_json() {
    local actual
    if [ -f "$2" ]; then
        actual=$(canonical_json <"$2")
    else
        actual="(no file $2)"
    fi
    compare "$1" "$(printf '%s' "$3" | canonical_json)" "$actual"
}
# database <format> <records...>: a whole database document.
database_document() {
    local format=$1
    shift
    local IFS=,
    printf '{"format": "%s", "version": 1, "records": [%s]}' "$format" "$*"
}

# udev_rules_file <on|off> <lines...>: the whole rendered file, byte for byte.
udev_rules_file() {
    printf '%s\n' "# Written by vexa-adm commit from the device database. Do not edit: every commit" "# replaces this file."
    if [ "$1" = off ]; then
        printf '%s\n' "# Device control is off: no rules."
        return
    fi
    shift
    printf '%s\n' "# Device control is on." "$@"
}
# late_rules_file <on|off>: the whole late rules file, which takes the seat's tags off every
# device a line of the main file controls.
late_rules_file() {
    printf '%s\n' "# Written by vexa-adm commit. Do not edit: every commit replaces this file." \
        "# Replaces the tags of every device that 60-vexa-dcc.rules controls, so that" \
        "# 73-seat-late.rules gives the seat's user no ACL on it."
    if [ "$1" = off ]; then
        printf '%s\n' "# Device control is off: no rules."
        return
    fi
    printf '%s\n' "# Device control is on." 'ENV{VEXA_DCC}=="1", TAG="systemd", TAG+="vexa-dcc"'
}
# expect_late_rules <name> <on|off>
expect_late_rules() {
    if cmp -s <(late_rules_file "$2") "$udev_late_rules"; then
        pass "$1"
    else
        fail "$1"
        diff -u <(late_rules_file "$2") "$udev_late_rules" | sed 's/^/    /'
    fi
}
# expect_udev_rules <name> <on|off> <lines...>
expect_udev_rules() {
    local name=$1
    shift
    if cmp -s <(udev_rules_file "$@") "$udev_rules"; then
        pass "$name"
    else
        fail "$name"
        diff -u <(udev_rules_file "$@") "$udev_rules" | sed 's/^/    /'
    fi
}

runs() { wc -l <"$runs_log"; }
runs_since() { tail -n +$(($1 + 1)) "$runs_log"; }
tool_state() { "$admin_tool" state >/dev/null 2>&1 && echo true || echo false; }
mac_state() { "$mac_tool" is-enabled >/dev/null 2>&1 && echo true || echo false; }
checksums() { sha256sum "$devices_db" "$rules_db" "$udev_rules" "$udev_late_rules" 2>&1; }

denied=4          # KAuth::ActionReply::AuthorizationDeniedError
helper_error=-1   # a helper error reply, KAuth::ActionReply::HelperErrorReply()
locale=(languages=l:en_US lcmessages=s:C.UTF-8)
# No udevd runs here: every commit that succeeds says so, and the reply passes that on.
not_running="commit_notices=QString:udevd is not running: rules written to $udev_rules; they apply when udevd starts."
# The commit's summary says it in a key of its own too.
applied=$(reply 0 '' "$not_running" "udev_not_running=bool:true")

# --- The protocol -------------------------------------------------------------------
# The installed policy as polkitd reads it.
policy() { pkaction --verbose --action-id "$1" 2>&1 | grep -E '^ *implicit (any|inactive|active):' | sed 's/^ *//; s/  */ /g'; }
expected_access=$'implicit any: no\nimplicit inactive: no\nimplicit active: yes'
expected_change=$'implicit any: no\nimplicit inactive: no\nimplicit active: auth_admin_keep'
[ "$(policy org.devicerules.kcm.devsrules.access)" = "$expected_access" ] && pass "access: active local sessions only, no password" ||
    fail "access policy: $(policy org.devicerules.kcm.devsrules.access)"
[ "$(policy org.devicerules.kcm.devsrules.change)" = "$expected_change" ] && pass "change: administrator, kept for the session" ||
    fail "change policy: $(policy org.devicerules.kcm.devsrules.change)"

for mode in enable disable; do
    on=$([ $mode = enable ] && echo true || echo false)
    if "$mac_tool" $mode && [ "$(mac_state)" = $on ]; then
        pass "zelta-mac-control $mode: is-enabled answers $on"
    else
        fail "zelta-mac-control $mode did not take effect (is-enabled: $(mac_state))"
    fi
    expect "mac_check_enabled after zelta-mac-control $mode" "$(reply 0 '' "enabled=bool:$on")" root access mac_check_enabled "${locale[@]}"
done

expect "access, empty map" "$(reply $helper_error 'No arguments.')" root access
expect "change, empty map" "$(reply $helper_error 'No arguments.')" root change
expect "access, only locale arguments" "$(reply 0 '')" root access "${locale[@]}"
expect "change, only locale arguments" "$(reply $helper_error 'No arguments.')" root change "${locale[@]}"
expect "change, German languages" "$(reply $helper_error 'Keine Argumente.')" root change languages=l:de lcmessages=s:C.UTF-8
expect "change, a locale naming a path" "$(reply $helper_error 'No arguments.')" root change languages=l:../../../tmp lcmessages=s:/etc/passwd

for mode in true false; do
    word=$([ $mode = true ] && echo enable || echo disable)
    before=$(runs)
    expect "set_device_control_mode $mode" "$applied" root change set_device_control_mode=b:$mode
    last=$(runs_since "$before")
    [ "$last" = "vexa-adm state $word --json" ] && pass "the tool received: state $word --json" || fail "the tool received: '$last'"
    [ "$(tool_state)" = $mode ] && pass "vexa-adm state answers $mode" || fail "vexa-adm state answers $(tool_state)"
    expect "get_device_control_mode after switching to $mode" "$(reply 0 '' "state=bool:$mode")" root access get_device_control_mode
done
expect_udev_rules "device control off: the rules file holds no rules" off
expect_late_rules "device control off: the late rules file holds no rules" off

# An unprivileged user meets the installed policy: no session, so no action at all.
state_before=$(tool_state)
runs_before=$(runs)
expect "change as nobody is refused" "$(reply $denied '')" nobody change set_device_control_mode=b:true
expect "access as nobody is refused" "$(reply $denied '')" nobody access get_device_control_mode
[ "$(runs)" = "$runs_before" ] && pass "no tool ran for the refused requests" || fail "a tool ran: $(runs_since "$runs_before")"
[ "$(tool_state)" = "$state_before" ] && pass "device control unchanged by the refused request" || fail "device control changed"
# Nor may the user run the tools' switches directly: refused with the reason, nothing touched.
mac_before=$(mac_state)
for tool_command in "$admin_tool.logged state enable" "$admin_tool.logged commit" "$mac_tool.logged disable"; do
    sums_before=$(checksums)
    code=0
    # shellcheck disable=SC2086 # the words of the command
    runuser -u nobody -- env ASAN_OPTIONS=detect_leaks=0 $tool_command >/dev/null 2>"$log/nobody-tool.txt" || code=$?
    tool_command=$(basename "${tool_command/.logged/}")
    if [ "$code" = 77 ] && grep -q ': needs root' "$log/nobody-tool.txt"; then
        pass "$tool_command as nobody: refused, needs root"
    else
        fail "$tool_command as nobody: exit $code: $(cat "$log/nobody-tool.txt")"
    fi
    compare "$tool_command as nobody changes no file" "$sums_before" "$(checksums)"
done
[ "$(tool_state)" = "$state_before" ] && [ "$(mac_state)" = "$mac_before" ] && pass "both switches unchanged by nobody's tool runs" ||
    fail "a switch changed: device control $(tool_state), MAC $(mac_state)"

# --- Devices and rules through the helper -------------------------------------------
# Device control on, so that every commit renders the database into the udev rules; MAC on,
# so that the helper requires and stores the MAC level and categories.
expect "set_device_control_mode true before the database changes" "$applied" root change set_device_control_mode=b:true
"$mac_tool" enable
expect_udev_rules "device control on, empty database: the rules file holds no rules" on
expect_late_rules "device control on: the late rules file holds its one line" on

usb_storage_v1=(rule_name=s:usb-storage "description=s:USB mass storage" enabled=b:true 'expressions=l:SUBSYSTEM==usb,ATTRS{bInterfaceClass}==08')
usb_storage_v2=(rule_name=s:usb-storage "description=s:USB mass storage, SCSI only" enabled=b:true
    'expressions=l:SUBSYSTEM==usb,ATTRS{bInterfaceClass}==08,ATTRS{bInterfaceSubClass}==06')
card_readers=(rule_name=s:card-readers description=s: enabled=b:false 'expressions=l:KERNEL==mmcblk*')
usb_storage_v1_json='{"name": "usb-storage", "enabled": true, "description": "USB mass storage",
    "expressions": ["SUBSYSTEM==usb", "ATTRS{bInterfaceClass}==08"]}'
usb_storage_v2_json='{"name": "usb-storage", "enabled": true, "description": "USB mass storage, SCSI only",
    "expressions": ["SUBSYSTEM==usb", "ATTRS{bInterfaceClass}==08", "ATTRS{bInterfaceSubClass}==06"]}'
card_readers_json='{"name": "card-readers", "enabled": false, "description": "", "expressions": ["KERNEL==mmcblk*"]}'

printer_without_mac=(new_name=s:printer device_name=s: username=s:root groupname=s:lp permissions=i:432
    "description=s:Office printer" enabled=b:true 'expressions=l:SUBSYSTEM==usb,ATTRS{idVendor}==03f0'
    success_audit=q:3 failed_audit=q:1 rules=l:)
printer=("${printer_without_mac[@]}" mac_level=i:2 mac_categories=q:5)
# The printer renamed to scanner, every field changed, linked to an enabled and a disabled
# rule; the category is bit 40, which a 32-bit mask would lose.
scanner=(new_name=s:scanner device_name=s:printer username=s:root groupname=s:scanner permissions=i:416
    "description=s:Document scanner" enabled=b:true 'expressions=l:SUBSYSTEM==usb,ATTRS{idVendor}==04a9' mac_level=i:3
    mac_categories=q:1099511627776 success_audit=q:0 failed_audit=q:7 rules=l:usb-storage,card-readers)
printer_json='{"name": "printer", "enabled": true, "description": "Office printer",
    "expressions": ["SUBSYSTEM==usb", "ATTRS{idVendor}==03f0"], "user": "root", "group": "lp", "mode": 432,
    "level": 2, "categories": 5, "success_audit": 3, "failure_audit": 1, "rules": []}'
scanner_json='{"name": "scanner", "enabled": true, "description": "Document scanner",
    "expressions": ["SUBSYSTEM==usb", "ATTRS{idVendor}==04a9"], "user": "root", "group": "scanner", "mode": 416,
    "level": 3, "categories": 1099511627776, "success_audit": 0, "failure_audit": 7,
    "rules": ["usb-storage", "card-readers"]}'
printer_line='SUBSYSTEM=="usb", ATTRS{idVendor}=="03f0", ENV{VEXA_DCC}!="1", OWNER:="root", GROUP:="lp", MODE:="0660", ENV{VEXA_DCC}="1", ENV{VEXA_DEVICE}="printer", ENV{VEXA_MAC_LEVEL}="2", ENV{VEXA_MAC_CATEGORIES}="5", ENV{VEXA_AUDIT_SUCCESS}="3", ENV{VEXA_AUDIT_FAILURE}="1"'
# The disabled rule gives no line: a device is in force only through its rules in force.
scanner_line_v1='SUBSYSTEM=="usb", ATTRS{idVendor}=="04a9", SUBSYSTEM=="usb", ATTRS{bInterfaceClass}=="08", ENV{VEXA_DCC}!="1", OWNER:="root", GROUP:="scanner", MODE:="0640", ENV{VEXA_DCC}="1", ENV{VEXA_DEVICE}="scanner", ENV{VEXA_RULE}="usb-storage", ENV{VEXA_MAC_LEVEL}="3", ENV{VEXA_MAC_CATEGORIES}="1099511627776", ENV{VEXA_AUDIT_SUCCESS}="0", ENV{VEXA_AUDIT_FAILURE}="7"'
scanner_line_v2='SUBSYSTEM=="usb", ATTRS{idVendor}=="04a9", SUBSYSTEM=="usb", ATTRS{bInterfaceClass}=="08", ATTRS{bInterfaceSubClass}=="06", ENV{VEXA_DCC}!="1", OWNER:="root", GROUP:="scanner", MODE:="0640", ENV{VEXA_DCC}="1", ENV{VEXA_DEVICE}="scanner", ENV{VEXA_RULE}="usb-storage", ENV{VEXA_MAC_LEVEL}="3", ENV{VEXA_MAC_CATEGORIES}="1099511627776", ENV{VEXA_AUDIT_SUCCESS}="0", ENV{VEXA_AUDIT_FAILURE}="7"'

# Rules first, so that the device can link them.
before=$(runs)
expect "add_rule usb-storage" "$applied" root change add_rule "${usb_storage_v1[@]}" "${locale[@]}"
[ "$(runs_since "$before")" = "vexa-adm commit --json" ] && pass "add_rule ran exactly the commit" || fail "add_rule ran: $(runs_since "$before")"
expect "add_rule card-readers (disabled)" "$applied" root change add_rule "${card_readers[@]}" "${locale[@]}"
expect_json "rules database after the adds" "$rules_db" "$(database_document vexa-rules "$card_readers_json" "$usb_storage_v1_json")"
expect_udev_rules "rules linked to no device render nothing" on

before=$(runs)
expect "add_device printer" "$applied" root change add_device "${printer[@]}" "${locale[@]}"
# Once for the whole request (the check of the MAC pair and the record agree), then the commit.
expected_runs=$'zelta-mac-control is-enabled\nvexa-adm commit --json'
[ "$(runs_since "$before")" = "$expected_runs" ] && pass "add_device asked the MAC status and committed" ||
    fail "add_device ran: $(runs_since "$before" | tr '\n' ';')"
expect_json "devices database after add_device" "$devices_db" "$(database_document vexa-devices "$printer_json")"
expect_udev_rules "add_device: the printer's line appears" on "$printer_line"

expect "update_device printer, renamed to scanner" "$applied" root change update_device "${scanner[@]}" "${locale[@]}"
expect_json "devices database after the rename" "$devices_db" "$(database_document vexa-devices "$scanner_json")"
expect_udev_rules "update_device: the printer's line is replaced by the scanner's, with its enabled rule" on "$scanner_line_v1"

expect "update_rule usb-storage" "$applied" root change update_rule "${usb_storage_v2[@]}" "${locale[@]}"
expect_json "rules database after update_rule" "$rules_db" "$(database_document vexa-rules "$card_readers_json" "$usb_storage_v2_json")"
expect_udev_rules "update_rule: the linked device's line carries the rule's new expressions" on "$scanner_line_v2"

# Refused requests leave the database and the rendered rules exactly as they were.
sums_before=$(checksums)
expect "remove_device of an unknown name" \
    "$(reply $helper_error '/etc/vexa/devices.json: device "ghost": there is no record with this name')" \
    root change remove_device=s:ghost "${locale[@]}"
expect "remove_rule of an unknown name" \
    "$(reply $helper_error '/etc/vexa/rules.json: rule "ghost": there is no record with this name')" \
    root change remove_rule=s:ghost "${locale[@]}"
expect "update_device under the old name after the rename" \
    "$(reply $helper_error '/etc/vexa/devices.json: device "printer": there is no record with this name')" \
    root change update_device "${scanner[@]}" "${locale[@]}"
expect "add_device without the MAC pair while MAC is on" "$(reply $helper_error 'There are invalid values.')" \
    root change add_device "${printer_without_mac[@]}" "${locale[@]}"
compare "failed requests leave both database files and the rules file unchanged" "$sums_before" "$(checksums)"

runs_before=$(runs)
expect "add_device as nobody is refused" "$(reply $denied '')" nobody change add_device "${printer[@]}" "${locale[@]}"
expect "remove_rule as nobody is refused" "$(reply $denied '')" nobody change remove_rule=s:usb-storage "${locale[@]}"
compare "refused requests of nobody leave both database files and the rules file unchanged" "$sums_before" "$(checksums)"
[ "$(runs)" = "$runs_before" ] && pass "no tool ran for nobody's requests" || fail "a tool ran: $(runs_since "$runs_before")"

# --- The module's own requests ------------------------------------------------------
lists='rule: "card-readers" enabled=no description=""
  expression: KERNEL==mmcblk*
rule: "usb-storage" enabled=yes description="USB mass storage, SCSI only"
  expression: SUBSYSTEM==usb
  expression: ATTRS{bInterfaceClass}==08
  expression: ATTRS{bInterfaceSubClass}==06
device: "scanner" enabled=yes owner=root:scanner mode=640 description="Document scanner" mac=3/1099511627776 audit=0/7
  expression: SUBSYSTEM==usb
  expression: ATTRS{idVendor}==04a9
  linked: "usb-storage" enabled=yes description="" expressions=0
  linked: "card-readers" enabled=no description="" expressions=0'
expect_storage "update() reads back the helper's writes, device control on" "$(printf '> update\n%s\ndevice control: on' "$lists")" root update

expect_storage "setDeviceControlEnabled(false) after checkDeviceControl()" \
    $'> check\ndevice control: on\n> disable\ndevice control: off' root check disable
[ "$(tool_state)" = false ] && pass "vexa-adm state answers off after the module's switch" || fail "vexa-adm state answers on"
expect_udev_rules "the module's switch off leaves the rules file without rules" off
expect_storage "checkDeviceControl() reads off" $'> check\ndevice control: off' root check
expect_storage "setDeviceControlEnabled(true) after checkDeviceControl()" \
    $'> check\ndevice control: off\n> enable\ndevice control: on' root check enable
[ "$(tool_state)" = true ] && pass "vexa-adm state answers on after the module's switch" || fail "vexa-adm state answers off"
expect_udev_rules "the module's switch on renders the database again" on "$scanner_line_v2"

"$mac_tool" disable
expect_storage "macIsEnabled() after zelta-mac-control disable" "$(printf '> mac\nmac: off')" root mac
"$mac_tool" enable
expect_storage "macIsEnabled() after zelta-mac-control enable" "$(printf '> mac\nmac: on')" root mac

# As the unprivileged module without a session: the queries are refused and handled as
# "unknown" (flag kept, MAC off) although both are on, the switch is refused and reported,
# and the database is still readable.
sums_before=$(checksums)
runs_before=$(runs)
expect_storage "as nobody: refusals handled, lists still read" \
    "$(printf '> check\ndevice control: off\n> mac\nmac: off\n> disable\nerror: %s\ndevice control: off\n> update\n%s\ndevice control: off' \
        'Failed change device control tools (vexa-adm) (mark changes: yes)' "$lists")" nobody check mac disable update
[ "$(runs)" = "$runs_before" ] && pass "no tool ran for the module's refused requests" || fail "a tool ran: $(runs_since "$runs_before")"
[ "$(tool_state)" = true ] && pass "device control still on after nobody's switch" || fail "nobody switched device control off"
compare "nobody's module requests leave the database and the rules file unchanged" "$sums_before" "$(checksums)"

# A record udev could not take is refused by the database library: stored, the next commit
# would leave it out of the rules and the restriction it stands for would silently go.
odd=(new_name=s:odd device_name=s: username=s:root "groupname=s:two words" permissions=i:384 description=s: enabled=b:true
    'expressions=l:KERNEL==ttyUSB*' success_audit=q:0 failed_audit=q:0 rules=l: mac_level=i:0 mac_categories=q:0)
# The scanner's update as the module sends it now that the record is stored as scanner.
scanner_stored=("${scanner[@]/#device_name=s:printer/device_name=s:scanner}")
scanner_setuid=("${scanner_stored[@]/#permissions=i:416/permissions=i:2559}")
# "0777" as text is read as the decimal 777.
scanner_text_mode=("${scanner_stored[@]/#permissions=i:416/permissions=s:0777}")
sums_before=$(checksums)
before=$(runs)
expect "add_device whose group udev cannot take: refused with the reason" \
    "$(reply $helper_error '/etc/vexa/devices.json: device "odd": group "two words" is not a valid account name')" \
    root change add_device "${odd[@]}" "${locale[@]}"
[ "$(runs_since "$before" | tail -n 1)" = "vexa-adm commit --json" ] && pass "the refused add_device still ran the commit" ||
    fail "the refused add_device ran: $(runs_since "$before" | tr '\n' ';')"
expect "update_device scanner to mode 04777: refused" \
    "$(reply $helper_error '/etc/vexa/devices.json: device "scanner": mode 04777 is not within 0 and 0777')" \
    root change update_device "${scanner_setuid[@]}" "${locale[@]}"
expect "update_device scanner with permissions as the text 0777: refused" \
    "$(reply $helper_error '/etc/vexa/devices.json: device "scanner": mode 01411 is not within 0 and 0777')" \
    root change update_device "${scanner_text_mode[@]}" "${locale[@]}"
expect "update_rule usb-storage with an expression udev cannot take: refused" \
    "$(reply $helper_error '/etc/vexa/rules.json: rule "usb-storage": expression "RUN+=\x22/bin/sh\x22" has no known match field')" \
    root change update_rule rule_name=s:usb-storage description=s: enabled=b:true 'expressions=l:RUN+="/bin/sh"' "${locale[@]}"
compare "refused records leave both database files and the rules file unchanged" "$sums_before" "$(checksums)"

# A commit warning still reaches the reply: a database written before these checks (or by
# hand) can hold a record the tool skips, and every later commit names it.
python3 - "$devices_db" <<'EOF_PY'
import json, sys
with open(sys.argv[1]) as f:
    document = json.load(f)
document["records"].append({"name": "odd", "enabled": True, "description": "", "expressions": ["KERNEL==ttyUSB*"],
    "user": "root", "group": "two words", "mode": 384, "level": 0, "categories": 0, "success_audit": 0,
    "failure_audit": 0, "rules": []})
with open(sys.argv[1], "w") as f:
    json.dump(document, f)
EOF_PY
expect "update_rule while the database holds a record the tool skips: success with the commit's warning" \
    "$(reply 0 '' 'warnings=QString:Process: /usr/sbin/vexa-adm commit --json ended with exit code: 2. vexa-adm: skipped device "odd": group "two words" is not a valid account name')" \
    root change update_rule "${usb_storage_v2[@]}" "${locale[@]}"
expect_udev_rules "the record the tool skipped has no line; the others are still in force" on "$scanner_line_v2"
# Removals are not checked, so such a record can always be taken out.
expect "remove_device odd" "$applied" root change remove_device=s:odd "${locale[@]}"
expect_json "devices database after removing the skipped record" "$devices_db" "$(database_document vexa-devices "$scanner_json")"

# --- Removals -----------------------------------------------------------------------
expect "remove_device scanner" "$applied" root change remove_device=s:scanner "${locale[@]}"
expect_json "devices database after remove_device" "$devices_db" "$(database_document vexa-devices)"
expect_udev_rules "remove_device: the scanner's line disappears" on
expect "remove_rule card-readers" "$applied" root change remove_rule=s:card-readers "${locale[@]}"
expect_json "rules database after the first remove_rule" "$rules_db" "$(database_document vexa-rules "$usb_storage_v2_json")"
expect "remove_rule usb-storage" "$applied" root change remove_rule=s:usb-storage "${locale[@]}"
expect_json "rules database after the second remove_rule" "$rules_db" "$(database_document vexa-rules)"
expect_storage "update() after the removals: empty lists" $'> update\ndevice control: on' root update

# --- A damaged database -------------------------------------------------------------
# A switch the tool refuses is a failure for the helper and the module alike, and a change
# the library refuses leaves the damaged file as it was.
expect "set_device_control_mode false before damaging the database" "$applied" root change set_device_control_mode=b:false
printf '{"format": "other", "version": 1, "records": []}\n' >"$devices_db"
damage='/etc/vexa/devices.json: not a valid database file: "format" is not "vexa-devices"'
sums_before=$(checksums)
expect "set_device_control_mode true over a damaged database: the tool's error" \
    "$(reply $helper_error "vexa-adm: cannot read the device database: $damage; $udev_rules left unchanged, device control not switched")" \
    root change set_device_control_mode=b:true
[ "$(tool_state)" = false ] && pass "device control still off after the refused switch" || fail "device control switched on"
expect "add_device over a damaged database: the library's error" "$(reply $helper_error "$damage")" \
    root change add_device "${printer[@]}" "${locale[@]}"
expect_storage "the module over a damaged database: switch and load errors reported, flag kept" \
    "$(printf '> check\ndevice control: off\n> enable\nerror: %s\ndevice control: off\n> update\nerror: %s\ndevice control: off' \
        'Failed change device control tools (vexa-adm) (mark changes: yes)' 'Error update devices. (mark changes: no)')" root check enable update
compare "the damaged database and the rules file are left as they were" "$sums_before" "$(checksums)"
rm -f "$devices_db"

# --- A caller that does not wait for its answer -------------------------------------
# nobody hands one request straight to the helper's bus interface and leaves at once. Polkit
# fails the helper's authorization check of it instead of answering; the helper answers it as
# refused and goes on, so root's request right after is answered by the same helper, at once.
sums_before=$(checksums)
# The helper is held stopped until the sender has gone, so that its check always meets a
# sender that has left, however fast the helper would otherwise have been.
request root access get_device_control_mode >/dev/null
checked_pid=$(private_helper_pid)
[ -n "$checked_pid" ] && kill -STOP "$checked_pid"
run_as nobody "$client" --send-only change set_device_control_mode=b:false
[ -n "$checked_pid" ] && kill -CONT "$checked_pid"
expected_state=$(reply 0 '' "state=bool:$(tool_state)")
started=$(date +%s.%N)
# Well below the time the helper used to take to end itself over such a request.
answer=$(run_as root timeout 9 "$client" access get_device_control_mode)
took=$(echo "$(date +%s.%N) - $started" | bc | cut -c1-5)
compare "after nobody's unanswered request, root's request is answered (after $took s)" "$expected_state" "$answer"
[ -n "$checked_pid" ] && [ "$(private_helper_pid)" = "$checked_pid" ] && pass "the helper that received nobody's request is still the one serving" ||
    fail "the helper that received nobody's request (pid ${checked_pid:-none}) is gone (now: $(private_helper_pid))"
compare "nobody's unanswered request changed nothing" "$sums_before" "$(checksums)"

# --- Requests in parallel, as the module sends them ----------------------------------
# KAuth hands every reply to every caller of the same action, and the busy helper drops a
# request that comes in meanwhile. Each module request carries its own identifier: a reply
# of success is the request's own and the device is stored; any other request is told that
# its change was not applied, and indeed it was not.
not_applied="The helper's answer to this request did not come back, so the change was not applied. Please try again."
parallel=$scratch/parallel
mkdir -p "$parallel"
pids=()
for i in 1 2 3 4 5 6 7 8; do
    run_as root "$client" --as-module change add_device new_name=s:par$i device_name=s: username=s:root groupname=s:root \
        permissions=i:384 description=s: enabled=b:true "expressions=l:KERNEL==par$i" success_audit=q:0 failed_audit=q:0 rules=l: \
        mac_level=i:0 mac_categories=q:0 "${locale[@]}" >"$parallel/$i" &
    pids+=($!)
done
# nobody's removal in the middle of them is refused, whatever reply it meets.
run_as nobody "$client" --as-module change remove_device=s:par1 "${locale[@]}" >"$parallel/nobody" &
pids+=($!)
wait "${pids[@]}"
nobody_answer=$(head -n 1 "$parallel/nobody")
[ "$nobody_answer" != "error: 0" ] && pass "nobody's removal among the parallel adds is refused ($nobody_answer)" ||
    fail "nobody's removal among the parallel adds answered success"
stored=$(python3 -c 'import json, sys; print(" ".join(r["name"] for r in json.load(open(sys.argv[1]))["records"]))' "$devices_db" 2>/dev/null)
succeeded=0
refused=0
for i in 1 2 3 4 5 6 7 8; do
    answer=$(cat "$parallel/$i")
    case " $stored " in *" par$i "*) is_stored=yes ;; *) is_stored=no ;; esac
    if [ "$answer" = "$applied" ] && [ $is_stored = yes ]; then
        succeeded=$((succeeded + 1))
    elif [ "$answer" = "$(reply 6 "$not_applied")" ] && [ $is_stored = no ]; then
        refused=$((refused + 1))
    else
        fail "parallel add_device par$i: stored: $is_stored, answer: $(echo "$answer" | tr '\n' ' ')"
    fi
done
[ $succeeded -ge 1 ] && [ $((succeeded + refused)) -eq 8 ] &&
    pass "8 parallel add_device: $succeeded answered success and are stored, $refused answered not applied and are not" ||
    fail "8 parallel add_device: $succeeded true successes, $refused true refusals (stored: $stored)"

# The helper's own sanitizer reports end up in the bus daemon's output.
if grep -qE 'AddressSanitizer|LeakSanitizer|runtime error:' "$log/dbus.txt" "$log/client.txt"; then
    fail "sanitizer reports:"
    grep -E -A20 'AddressSanitizer|LeakSanitizer|runtime error:' "$log/dbus.txt" "$log/client.txt" | head -60
else
    pass "no sanitizer report from the helper or the clients"
fi

echo "tool runs:"
sed 's/^/  /' "$runs_log"
if [ $failures -ne 0 ]; then
    echo "--- bus daemon output"
    cat "$log/dbus.txt"
    echo "--- polkitd output"
    cat "$log/polkit.txt"
    echo "--- client errors"
    cat "$log/client.txt"
    summary
    exit 1
fi
summary
