#!/usr/bin/env bash
# Usage: configure-plain.sh
# Configures build-plain/ as `cmake --preset plain` does (CMakePresets.json), the build without
# sanitizers or tests (GCC, optimised, warnings as errors): the kernel object and its checks,
# kzvorn-sim and the stowly programs, the benchmarks when they are measured. Configuring it again
# is cheap, and makes the kernel object follow a kernel build tree installed since.
set -euo pipefail
if [[ $0 = */* && ! -L $0 ]]; then source "${0%/*}/common.sh"; else source "$(dirname "$(readlink -f "$0")")/common.sh"; fi
take_arguments none "$@"
configure_preset plain build-plain
