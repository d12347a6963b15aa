#!/usr/bin/env bash
# Usage: stowly.sh image TARGET SIGNATURE SIZE OUT [--bad-crc]
#        stowly.sh package WORDS OUT [--ids ID,...] [--without ID]... [--start INDEX=ADDRESS]...
# Writes a replacement FPGA image (stowly-image) or sequencer subroutine package (stowly-package)
# for kzvorn-sim's `reset N niso=FILE iso=FILE package=FILE`, running the program in the caller's
# folder, so that OUT is written there, whole or not at all. The programs are built in build-plain/
# beside kzvorn-sim when needed (build-plain/ configured first if it has not been), the build's
# progress on standard error. Until a program's first build, stowly.sh PROGRAM --help prints this
# text; from then on the program's own help as built last (help builds nothing and writes
# nothing), each word with its range. A word the program refuses is named with the reason, exit
# status 2. E.g. stowly.sh image 0 0x12345678 2192012 img, then
# printf 'reset 4 niso=img\nlevel\nboard.fpga\n' | kzvorn-sim.sh
set -euo pipefail
if [[ $0 = */* && ! -L $0 ]]; then source "${0%/*}/common.sh"; else source "$(dirname "$(readlink -f "$0")")/common.sh"; fi
case ${1:-} in
    -h | --help) usage; exit 0 ;;
    image | package) ;;
    "") refuse "names no program: image or package" ;;
    -*) refuse_option "$1" ;;
    *) refuse "unknown program: $(shown "$1") (image or package)" ;;
esac
program=stowly-$1
shift
help_unless_built "$root/build-plain/tools/stowly/$program" "$@"
build_plain "$program"
exec_program "$root/build-plain/tools/stowly/$program" "$@"
