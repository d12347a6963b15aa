#!/usr/bin/env bash
# Usage: configure-plain.sh
# Configures build-plain/ as `cmake --preset plain` does (CMakePresets.json), the build without
# sanitizers or tests (GCC, optimised, warnings as errors): the kernel object and its checks,
# kzvorn-sim and the stowly programs, the benchmarks when they are measured. Configuring it again
# is cheap, and makes the kernel object follow a kernel build tree installed since.
set -euo pipefail
source "$(dirname "$(readlink -f "$0")")/common.sh"
take_arguments none "$@"
configure_preset plain build-plain
