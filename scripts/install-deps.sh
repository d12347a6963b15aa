#!/usr/bin/env bash
# Usage: install-deps.sh [PACKAGE]...
# Installs the Debian packages the build and tests need, and the PACKAGEs named, when any is
# missing (with apt-get, through sudo when not run as root). A PACKAGE is a Debian package's name,
# with :ARCH if need be (an architecture of this machine, as dpkg lists them, or all, any or
# native); any other word (empty, an option, a version, a name ending in "-", which apt-get reads
# as a removal, another architecture) is refused before anything is installed, and so is a name no
# package has (apt-get would read it as a pattern). NAME:native, and NAME with the machine's own
# architecture, is NAME of that architecture or of architecture all (which apt takes for the
# machine's own); NAME:all is NAME of architecture all; NAME:any is NAME of any architecture of the
# machine, all among them. Each counts as installed when NAME is installed so: in dpkg's state
# "install ok installed" (ii), or "hold ok installed" (hi: held at its version, which apt-get -y
# would refuse to change), not a package removed with its configuration files kept (rc), unpacked
# and not configured, or broken. When it is not, apt-get is asked for NAME with the machine's
# architecture, NAME:all and NAME (apt-get picks the architecture) respectively.
set -euo pipefail
source "$(dirname "$(readlink -f "$0")")/common.sh"
take_arguments words "$@"
# The architectures a :ARCH may name, asked of dpkg once a word names one: apt-get is handed no
# other. The machine's own comes first.
architectures=
for word in "$@"; do
    [[ ! $word =~ ^[a-z0-9][a-z0-9+.-]*-$ ]] || refuse "a trailing - has apt-get remove the package: $word"
    [[ $word =~ ^[a-z0-9][a-z0-9+.-]*[a-z0-9+](:[a-z0-9-]+)?$ ]] || refuse "not a Debian package name: $(shown "$word")"
    [[ $word = *:* ]] || continue
    [ -n "$architectures" ] ||
        architectures=$(echo $(dpkg --print-architecture 2>/dev/null; dpkg --print-foreign-architectures 2>/dev/null) all any native)
    [[ " $architectures " = *" ${word#*:} "* ]] ||
        refuse "not an architecture of this machine: $word (the architectures: ${architectures// /, })"
done
native=${architectures%% *}
# dpkg-query knows a package by its name, or by NAME:ARCH of the architecture it is installed
# with; native and any it takes for architectures of those names, and finds nothing. They are
# resolved here: what PACKAGE is installed as, asked of dpkg-query in turn, and the name apt-get is
# handed for it.
resolve() {
    local name=${1%%:*} arch
    case $1 in
        *:native | *:"$native") as=("$name:$native" "$name:all") install=$name:$native ;;
        *:any) as=(); for arch in ${architectures% all any native} all; do as+=("$name:$arch"); done; install=$name ;;
        *) as=("$1") install=$1 ;;
    esac
}
packages=(cmake ninja-build g++ clang libclang-rt-14-dev liblz4-dev libgtest-dev binutils
    libboost-graph-dev zlib1g-dev valgrind libelf-dev libzydis-dev "$@")
missing=()
for p in "${packages[@]}"; do
    resolve "$p"
    for a in "${as[@]}"; do
        # dpkg -s answers for any package dpkg knows, one removed with its configuration files
        # kept among them: the state is read instead (a line for each instance NAME matches).
        status=$(dpkg-query -W -f='${Status}\n' "$a" 2>/dev/null || true)
        ! grep -qxE '(install|hold) ok installed' <<<"$status" || continue 2
    done
    missing+=("$install")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=; [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get update -qq
    # A name apt-get does not know, with a "." or "+" in it, it takes for a pattern and installs
    # every package that matches ("lib." installs thousands): a name is installed only as the
    # package of that name.
    for p in "${missing[@]}"; do
        apt-cache --all-names pkgnames "${p%%:*}" | grep -xF -- "${p%%:*}" >/dev/null || refuse "no such package: $p"
    done
    echo "installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
