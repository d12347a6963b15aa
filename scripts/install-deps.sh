#!/usr/bin/env bash
# Usage: install-deps.sh [PACKAGE]...
# Installs the Debian packages the build and tests need, and the PACKAGEs named, when any is
# missing (with apt-get, through sudo when not run as root). A PACKAGE is a Debian package's name,
# with :ARCH if need be (an architecture of this machine, as dpkg lists them, or all, any or
# native). Any other word is refused before anything is installed: empty, an option, a version, a
# name ending in "-" (which apt-get reads as a removal), another architecture; and so is a name no
# package has (apt-get would read it as a pattern). "--" ends the options.
# What counts as installed:
#   NAME, NAME:native and NAME:ARCH of the machine's own architecture: NAME installed with that
#     architecture, or with architecture all (which apt takes for the machine's own); an instance
#     of another architecture alone (NAME:i386) is not NAME
#   NAME:all: NAME installed with architecture all; NAME:ARCH of another architecture of the
#     machine: NAME installed with that one
#   NAME:any: NAME installed with any architecture of the machine, all among them
# Installed means in dpkg's state "install ok installed" (ii), or "hold ok installed" (hi: held at
# its version, which apt-get -y would refuse to change); not a package removed with its
# configuration files kept (rc), unpacked and not configured, or broken. For a PACKAGE that is not
# installed, apt-get is asked for NAME (which apt gives the machine's architecture), NAME with the
# machine's architecture for NAME:native, NAME:ARCH for another, and NAME for NAME:any (the
# architecture apt-get's choice).
set -euo pipefail
if [[ $0 = */* && ! -L $0 ]]; then source "${0%/*}/common.sh"; else source "$(dirname "$(readlink -f "$0")")/common.sh"; fi
take_arguments words "$@"
set -- "${words[@]}"
for word in "$@"; do
    [[ ! $word =~ ^[a-z0-9][a-z0-9+.-]*-$ ]] || refuse "a trailing - has apt-get remove the package: $word"
    [[ $word =~ ^[a-z0-9][a-z0-9+.-]*[a-z0-9+](:[a-z0-9-]+)?$ ]] || refuse "not a Debian package name: $(shown "$word")"
done
# The machine's architecture, and the architectures a :ARCH may name: apt-get is handed no other.
native=$(dpkg --print-architecture 2>/dev/null || true)
[ -n "$native" ] || fail "dpkg names no architecture of this machine (dpkg --print-architecture): not a Debian system"
architectures=$(echo "$native" $(dpkg --print-foreign-architectures 2>/dev/null) all any native)
for word in "$@"; do
    [[ $word != *:* || " $architectures " = *" ${word#*:} "* ]] ||
        refuse "not an architecture of this machine: $word (the architectures: ${architectures// /, })"
done
# dpkg-query knows a package by its name, which matches every instance of it (NAME:i386 among them,
# where only that one is installed), or by NAME:ARCH of the architecture it is installed with;
# native and any it takes for architectures of those names, and finds nothing. They are resolved
# here: the instances that count as PACKAGE installed, and the name apt-get is handed for it.
resolve() {
    local name=${1%%:*} arch
    case $1 in
        *:native | *:"$native") as=("$name:$native" "$name:all") install=$name:$native ;;
        *:any) as=(); for arch in ${architectures% all any native} all; do as+=("$name:$arch"); done; install=$name ;;
        *:*) as=("$1") install=$1 ;;
        *) as=("$name:$native" "$name:all") install=$name ;;
    esac
}
packages=(cmake ninja-build g++ clang libclang-rt-14-dev lld liblz4-dev libgtest-dev binutils
    libboost-graph-dev zlib1g-dev valgrind libelf-dev libzydis-dev "$@")
# Every instance asked of dpkg-query at once, each it knows listed as NAME:ARCH and its state (one
# it does not know is named on standard error). dpkg -s answers for any package dpkg knows, one
# removed with its configuration files kept among them: the state is read instead.
instances=()
for p in "${packages[@]}"; do
    resolve "$p"
    instances+=("${as[@]}")
done
declare -A state=()
while IFS=$'\t' read -r instance status; do
    [ -z "$instance" ] || state[$instance]=$status
done < <(dpkg-query -W -f='${Package}:${Architecture}\t${Status}\n' -- "${instances[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
    resolve "$p"
    for a in "${as[@]}"; do
        [[ ! ${state[$a]:-} =~ ^(install|hold)\ ok\ installed$ ]] || continue 2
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
