# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Sourced by the build scripts: installs the Debian packages the project needs, only when missing.

DEVICERULES_PACKAGES=(
    build-essential cmake ninja-build pkg-config gettext python3
    extra-cmake-modules qtbase5-dev qttools5-dev-tools
    libkf5auth-dev libkf5i18n-dev libkf5coreaddons-dev libkf5configwidgets-dev libkf5widgetsaddons-dev
    nlohmann-json3-dev libudev-dev
    dbus polkitd udev kde-cli-tools
    clang libclang-rt-14-dev
)

devicerules_install_deps() {
    local missing=()
    local pkg
    for pkg in "${DEVICERULES_PACKAGES[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}
