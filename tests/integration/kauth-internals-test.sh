#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# What common/kauthinternals.h says of KAuth holds for the installed KAuth: a helper made by
# KAuth's own helperMain (the probe's, under the helper's name) and a request to it through
# KAuth show each name, signature, signal type and property the module and the helper rely on.
# A change of KAuth that the header does not follow fails a check here.
#
#   kauth-internals-test.sh <build dir configured with prefix /usr> <kauth probe>
#
# Runs as root in a private mount namespace (tests/privatesystem.sh) with the build in
# overlays of /usr and /etc, so the host never changes. Exits 77 (skipped) without root or a
# namespace.
set -uo pipefail

. "$(dirname "$0")/../privatesystem.sh"
. "$(dirname "$0")/modulesystem.sh"
if [ $# -ne 2 ]; then
    echo "usage: $0 <build dir> <kauth probe>" >&2
    exit 2
fi
private_enter "$0" "$(realpath "$1")" "$(realpath "$2")"
build=$1
probe_built=$2

private_scratch
private_overlay /usr /etc
log=$PRIVATE_SCRATCH/log
# The installed bus policy and authorization actions of the helper; root is granted them.
module_install "$build" "$log"
probe=/usr/lib/devicerules-test/devicerules-kauthprobe
install -D -m 755 "$probe_built" "$probe"
module_grant_root
trap module_stop EXIT
private_start_system_bus "$log"
PRIVATE_CLIENT_LOG=$log/client.txt

# The probe's helper takes the helper's name before anything could start the installed one.
env LC_ALL=C.UTF-8 ASAN_OPTIONS=detect_leaks=0 "$probe" helper >"$log/probe-helper.txt" 2>&1 &
probe_helper=$!
for _ in $(seq 100); do
    private_bus_has org.devicerules.kcm.devsrules && break
    sleep 0.1
done
compare "the probe's helper owns the helper's name" "$probe_helper" "$(private_helper_pid)"

checks=$(private_run_as root timeout 60 "$probe" client)
echo "$checks"
# Every check the probe makes, each passed.
expected="ok: the helper's signal can be listened to
ok: KAuth's object is registered at / when the idle timer is handed over
ok: KAuth's object serves its calls with a QDBusContext
ok: KAuth's object has the signal remoteSignal(int,QString,QByteArray)
ok: KAuth's object has an adaptor of the interface org.kde.kf5auth
ok: KAuth's adaptor has performAction(QString,QByteArray,QVariantMap,QByteArray), returning the reply
ok: KAuth's adaptor has stopAction(QString)
ok: the request screen serves org.kde.kf5auth and has KAuth's adaptor's methods and signal
ok: the request screen describes the interface as KAuth's adaptor does
ok: helperMain hands the responder its idle timer as __KAuth_Helper_Shutdown_Timer, running while no request is handled
ok: the idle timer is stopped while KAuth hands a request to the responder
ok: the helper signals a started request with type 0, before its reply
ok: the helper signals the reply to every caller with type 1"
compare "KAuth has what kauthinternals.h says" "$expected" "$checks"

kill "$probe_helper" 2>/dev/null
wait "$probe_helper" 2>/dev/null
if [ $failures -ne 0 ]; then
    echo "--- the probe's helper"
    tail -n 40 "$log/probe-helper.txt"
    echo "--- the client"
    tail -n 20 "$log/client.txt"
fi
module_summary
