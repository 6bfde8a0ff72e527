#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# The Ansible playbook of contrib/ansible against this machine, as a fleet's configuration
# management runs it: the first run applies the policy and reports changed, the second
# finds nothing to do and reports nothing changed, and the database then holds exactly the
# document. A check-mode run with another document reports changed and changes nothing.
#
#   ansible-test.sh <build dir configured with prefix /usr> <contrib/ansible directory>
#
# Runs as root in a private mount namespace with overlays on /usr, /etc and /var and private
# /run and /tmp, so installing the build and what the playbook writes change nothing on the
# host. Exits 77 (skipped) when it is not root or cannot get a mount namespace.
set -uo pipefail

. "$(dirname "$0")/../privatesystem.sh"
. "$(dirname "$0")/modulesystem.sh"
if [ $# -ne 2 ]; then
    echo "usage: $0 <build dir> <contrib/ansible directory>" >&2
    exit 2
fi
private_enter "$0" "$(realpath "$1")" "$(realpath "$2")"

build=$1
contrib=$2
if ! command -v ansible-playbook >/dev/null; then
    echo "FAIL: ansible-playbook is missing (scripts/deps.sh installs ansible-core)"
    exit 1
fi

private_scratch
private_overlay /usr /etc /var
module_private_tmp "$build" "$contrib"
log=$PRIVATE_SCRATCH/log
module_install "$build" "$log"
# An empty database and device control off, whatever the build installed.
rm -rf /etc/vexa /etc/udev/rules.d/*-vexa-dcc*.rules

work=$PRIVATE_SCRATCH/ansible
mkdir -p "$work/home"
export HOME=$work/home ANSIBLE_LOCAL_TEMP=$work/tmp ANSIBLE_REMOTE_TEMP=$work/remote-tmp ANSIBLE_NOCOLOR=1 ANSIBLE_FORCE_COLOR=0
export ANSIBLE_RETRY_FILES_ENABLED=0
printf '[desktops]\nlocalhost ansible_connection=local ansible_python_interpreter=/usr/bin/python3\n' >"$work/inventory"

cat >"$work/policy.json" <<'JSON'
{
  "format": "vexa-policy",
  "version": 1,
  "device_control": "enabled",
  "unlisted_devices": "allow",
  "rules": [
    {"name": "usb", "enabled": true, "description": "USB devices", "expressions": ["SUBSYSTEMS==usb"]}
  ],
  "devices": [
    {"name": "usb-sticks", "enabled": true, "description": "", "user": "root", "group": "disk", "mode": "0660",
     "expressions": ["KERNEL==sd*"], "rules": ["usb"], "level": 0, "categories": [], "success_audit": [0, 1], "failure_audit": []},
    {"name": "printer", "enabled": false, "description": "", "user": "lp", "group": "lp", "mode": "0660",
     "expressions": ["KERNEL==lp*"], "rules": [], "level": 2, "categories": [3], "success_audit": [], "failure_audit": [4]}
  ]
}
JSON

# run_playbook <name> [options...]: runs the shipped playbook; its recap line goes to $recap.
run_playbook() {
    local name=$1
    shift
    ansible-playbook -i "$work/inventory" "$contrib/site.yml" -e "vexa_policy_src=$work/policy.json" -e ansible_become=false "$@" \
        >"$log/$name.txt" 2>&1
    status=$?
    recap=$(sed -n '/^PLAY RECAP/,$p' "$log/$name.txt" | grep '^localhost')
    echo "--- $name: exit $status"
    sed 's/^/    /' "$log/$name.txt"
}

# same_policy <document>: whether vexa-adm export holds exactly the policy of the document,
# whose records may be in any order.
same_policy() {
    vexa-adm export >"$work/exported.json" && python3 - "$1" "$work/exported.json" <<'PYTHON'
import json, sys
def policy(path):
    document = json.load(open(path))
    for records in ("rules", "devices"):
        document[records].sort(key=lambda record: record["name"])
    return document
sys.exit(policy(sys.argv[1]) != policy(sys.argv[2]))
PYTHON
}

run_playbook first-run
if [ $status -eq 0 ] && [[ $recap == *" changed=1 "* ]] && [[ $recap == *" failed=0 "* ]]; then
    pass "the first run applies the policy and reports changed"
else
    fail "the first run: exit $status, $recap"
    cat "$log/first-run.txt"
fi
same_policy "$work/policy.json" && pass "the database holds exactly the document" || fail "the database differs from the document: $(cat "$work/exported.json")"
[ "$(vexa-adm state)" = enabled ] && pass "device control is on, as the document says" || fail "device control: $(vexa-adm state)"
grep -q 'ENV{VEXA_DEVICE}="usb-sticks"' /etc/udev/rules.d/60-vexa-dcc.rules &&
    pass "the commit rendered the policy into 60-vexa-dcc.rules" || fail "60-vexa-dcc.rules: $(cat /etc/udev/rules.d/60-vexa-dcc.rules)"
database_before=$(stat -c '%i %Y' /etc/vexa/devices.json /etc/vexa/rules.json /etc/udev/rules.d/60-vexa-dcc.rules /etc/vexa/last-commit.json)

run_playbook second-run
if [ $status -eq 0 ] && [[ $recap == *" changed=0 "* ]] && [[ $recap == *" failed=0 "* ]]; then
    pass "the second run reports nothing changed"
else
    fail "the second run: exit $status, $recap"
    cat "$log/second-run.txt"
fi
[ "$(stat -c '%i %Y' /etc/vexa/devices.json /etc/vexa/rules.json /etc/udev/rules.d/60-vexa-dcc.rules /etc/vexa/last-commit.json)" = "$database_before" ] &&
    pass "the second run wrote nothing" || fail "the second run replaced a file"
same_policy "$work/policy.json" && pass "the database still holds exactly the document" || fail "the database differs after the second run"

# Another document in check mode: reported as a change, none made.
cp "$work/policy.json" "$work/applied.json"
sed -i 's/"group": "disk"/"group": "plugdev"/' "$work/policy.json"
run_playbook check-run --check
if [ $status -eq 0 ] && [[ $recap == *" changed=1 "* ]]; then
    pass "a check-mode run with another document reports changed"
else
    fail "the check-mode run: exit $status, $recap"
    cat "$log/check-run.txt"
fi
same_policy "$work/applied.json" && pass "the check-mode run changed nothing" || fail "the check-mode run changed the database"

# A document the machine refuses fails the run and changes nothing.
sed -i 's/"mode": "0660"/"mode": "4755"/' "$work/policy.json"
run_playbook refused-run
if [ $status -ne 0 ] && [[ $recap == *" failed=1 "* ]] && grep -q 'is not within 0 and 0777' "$log/refused-run.txt"; then
    pass "a refused document fails the run with the reason"
else
    fail "the refused run: exit $status, $recap"
    cat "$log/refused-run.txt"
fi
same_policy "$work/applied.json" && pass "the refused document changed nothing" || fail "the refused document changed the database"

module_summary
