# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Sourced by the build scripts: installs the Debian packages the project needs, only when
# missing, runs commands as root where needed, and picks each user's build directory.

DEVICERULES_PACKAGES=(
    build-essential cmake ninja-build pkg-config gettext kdesdk-scripts python3
    extra-cmake-modules qtbase5-dev qttools5-dev-tools
    libkf5auth-dev libpolkit-qt5-1-dev libkf5i18n-dev libkf5coreaddons-dev libkf5configwidgets-dev libkf5widgetsaddons-dev libkf5iconthemes-dev
    nlohmann-json3-dev libudev-dev breeze-icon-theme libqt5svg5
    dbus polkitd udev kde-cli-tools groff-base bash-completion ansible-core bc openssl strace
    xvfb x11-utils imagemagick systemsettings
    clang libclang-rt-14-dev clang-format clang-tidy
    debhelper lintian
    udisks2 libblockdev-crypto2 cryptsetup-bin fdisk e2fsprogs
)

# devicerules_script: the running script's name, for messages.
devicerules_script() {
    echo "scripts/$(basename "$0")"
}

# devicerules_need_root <what needs root>: returns when the script can run commands as root
# (it is root, or sudo is there and can ask for a password or needs none); otherwise stops
# with one line that says what to do.
devicerules_need_root() {
    [ "$(id -u)" -eq 0 ] && return 0
    if ! command -v sudo >/dev/null 2>&1; then
        echo "$(devicerules_script): $1 needs root: run it as root, or install sudo and run it as a user who may use it." >&2
        exit 1
    fi
    if ! sudo -n true 2>/dev/null && ! [ -t 0 ]; then
        echo "$(devicerules_script): $1 needs root, and sudo needs a password but there is no terminal to ask for it: run it as root or from a terminal." >&2
        exit 1
    fi
}

# devicerules_as_root <command...>: runs the command as root (directly, or through sudo).
devicerules_as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

devicerules_install_deps() {
    local missing=()
    local pkg
    for pkg in "${DEVICERULES_PACKAGES[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    devicerules_need_root "installing ${#missing[@]} missing Debian packages"
    echo "Installing missing packages: ${missing[*]}"
    devicerules_as_root apt-get update
    devicerules_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# devicerules_build_dir <name>: the build directory of the running user, made if needed.
# Builds of different users never share a directory, so that files root's build left
# behind cannot stop an ordinary user's: the owner of the checkout builds in build/<name>,
# anyone else (root through sudo, say) in build/<name>-<user>.
devicerules_build_dir() {
    local me owner dir stranger
    me=$(id -un)
    owner=$(stat -c %U .)
    dir=build/$1
    [ "$me" != "$owner" ] && dir=build/$1-$me
    if ! [ -d build ]; then
        mkdir build
        # Made by root in someone else's checkout: still theirs, for their own builds.
        [ "$(id -u)" -eq 0 ] && [ "$owner" != root ] && chown "$owner:" build
    fi
    if ! [ -d "$dir" ] && ! [ -w build ]; then
        echo "$(devicerules_script): build/ belongs to $(stat -c %U build), so $me cannot make $dir in it: remove it as that user (for example: sudo rm -rf build) or run as $(stat -c %U build)." >&2
        exit 1
    fi
    stranger=
    [ -d "$dir" ] && stranger=$(find "$dir" ! -user "$me" -print -quit)
    if [ -n "$stranger" ]; then
        echo "$(devicerules_script): $dir holds files of $(stat -c %U "$stranger") (such as $stranger), which $me may not change: remove it (for example: sudo rm -rf $dir) and run again." >&2
        exit 1
    fi
    mkdir -p "$dir"
    echo "$dir"
}
