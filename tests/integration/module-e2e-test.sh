#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# The settings module end to end: the installed plug-in, loaded the way the settings
# application loads it, driven through its widgets by object name; every change goes over
# the real system bus to the helper, which writes the device-access database and commits
# the udev rules with the build's own administration tool. Each step is checked against
# the database files and the rendered rules.
#
#   module-e2e-test.sh <build dir configured with prefix /usr> <module client>
#
# Runs as root in a private mount namespace (tests/privatesystem.sh) with the build in
# overlays of /usr and /etc, so the host never changes. Exits 77 (skipped) without root or
# a namespace.
set -uo pipefail

. "$(dirname "$0")/../privatesystem.sh"
. "$(dirname "$0")/modulesystem.sh"
if [ $# -ne 2 ]; then
    echo "usage: $0 <build dir> <module client>" >&2
    exit 2
fi
private_enter "$0" "$(realpath "$1")" "$(realpath "$2")"
build=$1
module_client_built=$2


private_scratch
private_overlay /usr /etc
module_private_tmp "$build" "$module_client_built"
log=$PRIVATE_SCRATCH/log
module_install "$build" "$log"
module_client=/usr/lib/devicerules-test/devicerules-moduleclient
install -D -m 755 "$module_client_built" "$module_client"
rm -rf /etc/vexa
devices_db=/etc/vexa/devices.json
rules_db=/etc/vexa/rules.json
udev_rules=/etc/udev/rules.d/60-vexa-dcc.rules
module_grant_root
trap module_stop EXIT
private_start_system_bus "$log"

# An account without the grant, as an administrator who has not authenticated.
user=devicerules-user
echo "$user:x:4712:4712:Test user:/run/$user-home:/bin/sh" >>/etc/passwd
echo "$user:x:4712:" >>/etc/group
mkdir -p "/run/$user-home" && chown 4712:4712 "/run/$user-home"

export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 LANGUAGE= ASAN_OPTIONS=detect_leaks=0
export HOME=$PRIVATE_SCRATCH/home XDG_RUNTIME_DIR=$PRIVATE_SCRATCH/xdg
mkdir -p "$HOME" && mkdir -m 0700 "$XDG_RUNTIME_DIR"

session=0
# drive <user> <steps on standard input>: one session of the module; its output in $out.
drive() {
    session=$((session + 1))
    local file=$log/session-$session.txt
    if [ "$1" = root ]; then
        "$module_client" "$plugin" >"$file" 2>"$file.stderr"
    else
        runuser -u "$1" -- env HOME="/run/$1-home" XDG_RUNTIME_DIR= "$module_client" "$plugin" >"$file" 2>"$file.stderr"
    fi
    out=$(cat "$file")
    if grep -q '^error:' "$file"; then
        fail "session $session: $(grep '^error:' "$file" | head -3 | tr '\n' ' ')"
    fi
}
# has <name> <line>: the last session printed exactly this line.
has() {
    if grep -qxF -- "$2" <<<"$out"; then
        pass "$1"
    else
        fail "$1: no line \"$2\""
        sed 's/^/    /' <<<"$out"
    fi
}
# json <file> <python expression over document d>: prints its value.
json() {
    python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' "$1" "$2" 2>&1
}
names() {
    json "$1" '",".join(r["name"] for r in d["records"])'
}
rule_lines() {
    grep -v '^#' "$udev_rules" 2>/dev/null | grep -c "$1"
}

# No udevd runs here: a commit that succeeds says that its rules apply when udevd starts,
# and the module shows that in place of a plain success, with the tool's words in the details.
saved="message: information The changes were saved, but udev is not running: the connected devices get them when it starts."
saved_details="details: udevd is not running: rules written to $udev_rules; they apply when udevd starts."

# --- Device control off and on --------------------------------------------------------
# Switching on waits for Keep in a countdown; Revert switches off again at once.
drive root <<'STEPS'
state chBoxDeviceControl
click chBoxDeviceControl
countdown revert
apply
messages
state chBoxDeviceControl
click chBoxDeviceControl
countdown keep
apply
state chBoxDeviceControl
state gboxDevices
STEPS
has "the module starts with device control off on a fresh system" "state chBoxDeviceControl: enabled unchecked"
# After two of the 30 seconds (less what the switch took).
grep -qE '^countdown: Reverting in 2[0-9] seconds\. \| Device connectivity control is now on\. ' <<<"$out" &&
    pass "switching on shows the countdown" || fail "no countdown: $(grep '^countdown:' <<<"$out")"
has "Revert switches device control off again" "message: information Device connectivity control was switched off again."
has "device control switched on from the module" "state gboxDevices: enabled"
compare "vexa-adm state says on" "on" "$(/usr/sbin/vexa-adm state >/dev/null 2>&1 && echo on || echo off)"

# --- Rules: add two, check the files ----------------------------------------------------
drive root <<'STEPS'
click buttonAddRule
page
set nameRuleEdit usb-storage
click chBoxEnabled
set description USB mass storage
click buttonAddExpr
cell tableView 0 0 6
cell tableView 0 3 usb
click buttonAddExpr
cell tableView 1 0 11
cell tableView 1 1 bInterfaceClass
cell tableView 1 3 08
apply
messages
page
rows treeViewRules
click buttonAddRule
set nameRuleEdit card-readers
click buttonAddExpr
cell tableView 0 0 4
cell tableView 0 3 mmcblk*
apply
rows treeViewRules
STEPS
has "the rule editor opens as a page of its own" "page: 2 RuleInfoWidget"
has "adding a rule: success message" "$saved"
has "with the administration tool's text in the details" "$saved_details"
has "after the apply the lists page shows again" "page: 0 QWidget"
has "the new rule is listed" "row: usb-storage|Yes"
has "the disabled rule is listed" "row: card-readers|No"
compare "rules database holds both rules" "card-readers,usb-storage" "$(names "$rules_db")"
compare "the rule's expressions as typed" "['SUBSYSTEM==usb', 'ATTRS{bInterfaceClass}==08']" \
    "$(json "$rules_db" '[r["expressions"] for r in d["records"] if r["name"] == "usb-storage"][0]')"
compare "the rule's description" "USB mass storage" "$(json "$rules_db" '[r["description"] for r in d["records"] if r["name"] == "usb-storage"][0]')"

# --- A device with expressions and a linked rule --------------------------------------
drive root <<'STEPS'
dialog reject
click buttonAddDevice
page
set deviceName kingston-datatraveler
set comboUser root
set comboGroup plugdev
click chBoxGroupWrite
set textEditDescription Encrypted stick of the finance office
click buttonAddExpr
cell tableView 0 0 6
cell tableView 0 3 block
click buttonAddExpr
cell tableView 1 0 11
cell tableView 1 1 idVendor
cell tableView 1 3 0951
tab tabWidgetOfDevice tabRules
dialog accept usb-storage
click buttonAddRule
rows rulesView
apply
messages
page
rows treeViewDevice
STEPS
has "a new device's editor invites to import a connected device" "dialog: SelectAttrDialog closed"
has "the device editor opens as a page of its own" "page: 2 DeviceInfoWidget"
has "the rule chooser links the rule" "dialog: ChoiceRuleDialog chose usb-storage"
has "adding a device: success message" "$saved"
has "the new device is listed" "row: kingston-datatraveler|root|plugdev|rw_rw____|Yes"
compare "devices database: the device as entered" \
    "kingston-datatraveler root plugdev 432 ['SUBSYSTEM==block', 'ATTRS{idVendor}==0951'] ['usb-storage'] Encrypted stick of the finance office" \
    "$(json "$devices_db" '" ".join(str(x) for r in d["records"] for x in (r["name"], r["user"], r["group"], r["mode"], r["expressions"], r["rules"], r["description"]))')"
compare "the udev rules hold the device's line with its linked rule" 1 "$(rule_lines 'ENV{VEXA_DEVICE}="kingston-datatraveler", ENV{VEXA_RULE}="usb-storage"')"
grep -q 'ATTRS{idVendor}=="0951".*GROUP:="plugdev", MODE:="0660"' "$udev_rules" && pass "the line carries the expressions, group and mode" ||
    fail "the line lacks the expressions, group or mode: $(grep -v '^#' "$udev_rules" | head -3)"

# --- The in-use check, then an update with a rename -----------------------------------
drive root <<'STEPS'
row treeViewRules usb-storage
answer yes
click buttonRemoveRule
messages
open treeViewDevice kingston-datatraveler
set deviceName kingston-finance
apply
messages
rows treeViewDevice
STEPS
has "a rule in use is not removed" "message: error Delete is not available because this rule is in use on the device kingston-datatraveler."
compare "the rule is still stored" "card-readers,usb-storage" "$(names "$rules_db")"
has "the renamed device is listed" "row: kingston-finance|root|plugdev|rw_rw____|Yes"
compare "devices database after the rename" "kingston-finance" "$(names "$devices_db")"
compare "the device's line follows the rename" "1 0" \
    "$(rule_lines 'ENV{VEXA_DEVICE}="kingston-finance"') $(rule_lines 'ENV{VEXA_DEVICE}="kingston-datatraveler"')"

# --- A rule refused before it is sent -------------------------------------------------
before=$(md5sum "$rules_db")
drive root <<'STEPS'
click buttonAddRule
apply
messages
page
STEPS
has "a rule without a name is not sent" "message: error Please indicate the name of the device."
has "the editor stays open" "page: 2 RuleInfoWidget"
compare "nothing written" "$before" "$(md5sum "$rules_db")"

# --- Remove a rule ----------------------------------------------------------------------
drive root <<'STEPS'
row treeViewRules card-readers
answer yes
click buttonRemoveRule
messages
rows treeViewRules
STEPS
has "the removal asks first" "question: Remove | Do you really want to remove this element?"
has "removing a rule: success" "$saved"
compare "rules database after the removal" "usb-storage" "$(names "$rules_db")"

# --- A commit warning reaches the warning message -----------------------------------
python3 - "$devices_db" <<'EOF_PY'
import json, sys
with open(sys.argv[1]) as f:
    document = json.load(f)
# Stored before the writers' checks (or by hand): the administration tool skips it on every
# commit and says so.
document["records"].append({"name": "odd", "enabled": True, "description": "", "expressions": ["KERNEL==ttyUSB*"],
    "user": "root", "group": "two words", "mode": 384, "level": 0, "categories": 0, "success_audit": 0,
    "failure_audit": 0, "rules": ["usb-storage"]})
with open(sys.argv[1], "w") as f:
    json.dump(document, f)
EOF_PY
drive root <<'STEPS'
invoke selectRuleByName usb-storage
set description USB mass storage, SCSI only
apply
messages
page
STEPS
if grep -q '^message: warning Applying the changes failed with a warning.$' <<<"$out" && grep -q '^details: Process: /usr/sbin/vexa-adm commit --json ended with exit code' <<<"$out"; then
    pass "a failed commit shows the warning with the tool's message as details"
else
    fail "no commit warning shown"
    sed 's/^/    /' <<<"$out"
fi
has "a success with warnings closes the editor" "page: 0 QWidget"
python3 - "$devices_db" <<'EOF_PY'
import json, sys
with open(sys.argv[1]) as f:
    document = json.load(f)
document["records"] = [r for r in document["records"] if r["name"] != "odd"]
with open(sys.argv[1], "w") as f:
    json.dump(document, f)
EOF_PY

# --- Without the right: the job's error, nothing written ------------------------------
before=$(cat "$rules_db" "$devices_db" "$udev_rules" 2>/dev/null | md5sum)
drive "$user" <<'STEPS'
state chBoxDeviceControl
state gboxRules
invoke selectRuleByName usb-storage
set description changed without the right
apply
messages
page
STEPS
# The device-control state cannot be read without the right either: the lists stay disabled.
has "without the right the lists are disabled" "state gboxRules: disabled"
has "an unprivileged apply shows the error" "message: error Applying changes occurred with errors"
# The refusal is KAuth's own and carries no request identifier: its text, not a lost reply.
if grep -q '^details: .\+' <<<"$out" && ! grep -q '^details: The helper.s answer to this request did not come back' <<<"$out"; then
    pass "with the job's error string as details ($(grep '^details:' <<<"$out" | head -1))"
else
    fail "no error string in the details"
    sed "s/^/    /" <<<"$out"
fi
has "the editor stays open after the refusal" "page: 2 RuleInfoWidget"
compare "nothing written without the right" "$before" "$(cat "$rules_db" "$devices_db" "$udev_rules" 2>/dev/null | md5sum)"

# --- Device control off and on again ---------------------------------------------------
drive root <<'STEPS'
click chBoxDeviceControl
apply
state gboxDevices
STEPS
has "device control switched off: the lists are disabled" "state gboxDevices: disabled"
compare "vexa-adm state says off" "off" "$(/usr/sbin/vexa-adm state >/dev/null 2>&1 && echo on || echo off)"
compare "the udev rules say off and hold no device line" "1 0" \
    "$(grep -c '^# Device control is off: no rules.$' "$udev_rules") $(rule_lines 'ENV{VEXA_DEVICE}=')"
drive root <<'STEPS'
click chBoxDeviceControl
countdown keep
apply
state gboxDevices
STEPS
has "device control switched on again: the lists are enabled" "state gboxDevices: enabled"
compare "the udev rules say on and hold the device's line again" "1 1" \
    "$(grep -c '^# Device control is on.$' "$udev_rules") $(rule_lines 'ENV{VEXA_DEVICE}="kingston-finance"')"

# --- Remove the device ----------------------------------------------------------------
drive root <<'STEPS'
row treeViewDevice kingston-finance
answer yes
click buttonRemoveDevice
messages
rows treeViewDevice
STEPS
has "removing a device: success" "$saved"
compare "devices database after the removal" "" "$(names "$devices_db")"
compare "the device's line is gone" 0 "$(rule_lines 'ENV{VEXA_DEVICE}=')"

module_summary
