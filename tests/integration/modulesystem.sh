# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Sourced (bash) by the settings module's namespace tests, after tests/privatesystem.sh and
# private_enter: the build installed into the private /usr and /etc, the bus with an
# authority that grants the module's actions to root, sample data written through the
# helper, an X server of its own, and the pass/fail checks.

# Checks: pass, fail, compare and summary come from privatesystem.sh.
# module_summary: the last line, and the exit status of the test.
module_summary() {
    summary
    [ $failures -eq 0 ]
}

# module_private_tmp <paths the test needs...>: a /tmp of the test's own, so that nothing a
# program puts there (the X server's socket, Qt's fallback runtime directories) reaches the
# host's. A needed path inside the host's /tmp (a build tree cloned there) stays reachable:
# its top directory below /tmp is bound into the private one at the same place.
module_private_tmp() {
    local host_tmp=$PRIVATE_SCRATCH/host-tmp path top
    mkdir -p "$host_tmp"
    mount --bind /tmp "$host_tmp" || private_skip "cannot keep the host's /tmp reachable"
    mount -t tmpfs -o mode=1777 devicerules-tmp /tmp || private_skip "cannot mount a tmpfs on /tmp"
    for path in "$@"; do
        case "$path" in
        /tmp/*)
            top=${path#/tmp/}
            top=${top%%/*}
            [ -e "/tmp/$top" ] && continue
            if [ -d "$host_tmp/$top" ]; then
                mkdir "/tmp/$top"
            else
                : >"/tmp/$top"
            fi
            mount --bind "$host_tmp/$top" "/tmp/$top" || private_skip "cannot bind $path into the private /tmp"
            ;;
        esac
    done
}

# module_install <build dir> <log dir>: installs into a stage, copies only /usr, /etc and
# /lib (the systemd units; on this merged system a link into /usr) in, and sets $plugin to the
# installed plug-in.
module_install() {
    local build=$1 log=$2 stage=$PRIVATE_SCRATCH/stage
    mkdir -p "$log"
    if ! DESTDIR="$stage" cmake --install "$build" >"$log/install.txt" 2>&1; then
        cat "$log/install.txt"
        echo "FAIL: cmake --install of $build"
        exit 1
    fi
    cp -a "$stage/usr/." /usr/ && cp -a "$stage/etc/." /etc/ && { [ ! -d "$stage/lib" ] || cp -a "$stage/lib/." /lib/; } || {
        echo "FAIL: cannot copy the installed build into the private /usr and /etc"
        exit 1
    }
    # Where the settings application looks for it; $plugin names it for the test.
    plugin=$(qtpaths --plugin-dir 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt5/plugins)/devicerules-kcm.so
    [ -f "$plugin" ] || {
        echo "FAIL: the plug-in is not installed at $plugin"
        exit 1
    }
}

# module_grant_root: root stands in for an administrator who has authenticated.
module_grant_root() {
    private_grant_root module
}

# module_stop: ends the helper the bus started, then the bus and polkitd.
module_stop() {
    [ -n "${MODULE_X_PID:-}" ] && kill "$MODULE_X_PID" 2>/dev/null
    private_stop_helper
    private_stop_services
}

# module_start_for_client <build> <log> <built kauth client>: installs the build and the
# client where root and other users can run it (path in $client), on an empty database, with
# root granted, and starts the system bus; the services stop when the script exits.
module_start_for_client() {
    module_install "$1" "$2"
    client=/usr/lib/devicerules-test/devicerules-kauthclient
    install -D -m 755 "$3" "$client"
    rm -rf /etc/vexa
    module_grant_root
    trap module_stop EXIT
    private_start_system_bus "$2"
}

# module_request <kauth client> <action> <arguments...>: one request as root; prints the reply.
module_request() {
    local client=$1
    shift
    env LC_ALL=C.UTF-8 LANGUAGE= ASAN_OPTIONS=detect_leaks=0 "$client" "$@" languages=l:en_US lcmessages=s:C.UTF-8
}

# module_sample_data <kauth client>: a small office's devices and rules, through the helper.
module_sample_data() {
    local client=$1 reply failed=0
    local requests=(
        "set_device_control_mode=b:true"
        "add_rule|rule_name=s:usb-storage|description=s:USB mass storage|enabled=b:true|expressions=l:SUBSYSTEM==usb,ATTRS{bInterfaceClass}==08"
        "add_rule|rule_name=s:card-readers|description=s:SD and MMC card readers|enabled=b:false|expressions=l:KERNEL==mmcblk*"
        "add_rule|rule_name=s:hid-keyboards|description=s:USB keyboards and mice|enabled=b:true|expressions=l:SUBSYSTEM==input,ATTRS{bInterfaceClass}==03"
        "add_device|new_name=s:kingston-datatraveler|device_name=s:|username=s:root|groupname=s:plugdev|permissions=i:432|description=s:Encrypted stick of the finance office|enabled=b:true|expressions=l:SUBSYSTEM==block,ATTRS{idVendor}==0951,ATTRS{idProduct}==1666,ATTRS{serial}==E0D55EA574A1F5B1|mac_level=i:1|mac_categories=q:5|success_audit=q:0|failed_audit=q:3|rules=l:usb-storage"
        "add_device|new_name=s:hp-laserjet-m404|device_name=s:|username=s:root|groupname=s:lp|permissions=i:432|description=s:Printer of the second floor|enabled=b:true|expressions=l:SUBSYSTEM==usb,ATTRS{idVendor}==03f0,ATTRS{idProduct}==0a2a|mac_level=i:0|mac_categories=q:0|success_audit=q:0|failed_audit=q:0|rules=l:"
        "add_device|new_name=s:logitech-k120|device_name=s:|username=s:root|groupname=s:input|permissions=i:416|description=s:|enabled=b:true|expressions=l:SUBSYSTEM==input,ATTRS{idVendor}==046d,ATTRS{idProduct}==c31c|mac_level=i:0|mac_categories=q:0|success_audit=q:0|failed_audit=q:0|rules=l:hid-keyboards"
        "add_device|new_name=s:yubikey-5-nfc|device_name=s:|username=s:root|groupname=s:plugdev|permissions=i:384|description=s:Second factor of the administrators|enabled=b:false|expressions=l:SUBSYSTEM==hidraw,ATTRS{idVendor}==1050,ATTRS{idProduct}==0407|mac_level=i:0|mac_categories=q:0|success_audit=q:1|failed_audit=q:1|rules=l:"
    )
    local request
    for request in "${requests[@]}"; do
        IFS='|' read -r -a words <<<"$request"
        reply=$(module_request "$client" change "${words[@]}")
        if [ "$(echo "$reply" | head -1)" != "error: 0" ]; then
            echo "FAIL: sample data: ${words[0]} ${words[1]:-}: $reply" | tr "\n" " "; echo
            failed=1
        fi
    done
    return $failed
}

# module_start_x <log dir>: an X server of its own; sets DISPLAY and MODULE_X_PID.
module_start_x() {
    local fifo=$PRIVATE_SCRATCH/x-display i
    : >"$fifo"
    Xvfb -displayfd 9 -screen 0 1280x960x24 -nolisten tcp 9>"$fifo" >"$1/xvfb.txt" 2>&1 &
    MODULE_X_PID=$!
    for i in $(seq 100); do
        [ -s "$fifo" ] && break
        sleep 0.1
    done
    [ -s "$fifo" ] || {
        cat "$1/xvfb.txt"
        echo "FAIL: Xvfb did not start"
        exit 1
    }
    export DISPLAY=:$(head -1 "$fifo")
}

# module_preload <plug-in>: a sanitizer build's plug-in needs its runtime first in a host
# program that was built without it; prints the LD_PRELOAD value (empty when not needed).
module_preload() {
    if readelf -d "$1" 2>/dev/null | grep -q 'NEEDED.*libasan'; then
        gcc -print-file-name=libasan.so
    fi
}
