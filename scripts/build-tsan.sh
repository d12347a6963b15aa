#!/usr/bin/env bash
# Usage: build-tsan.sh
# Configures build-tsan/ as `cmake --preset tsan` does (CMakePresets.json) and builds there, on
# every processor, what scripts/tsan.sh runs: the build preset tsan's targets (the test programs
# that run code on more than one thread, kzvorn-sim; the single-threaded programs' sources only
# checked), GCC with ThreadSanitizer. tsan.sh builds with it before it runs the tests; .ci/run
# builds with it ahead of time, at the lowest priority, while the phases before take the processors
# first. Nothing outside build-tsan/ is written.
set -euo pipefail
if [[ $0 = */* && ! -L $0 ]]; then source "${0%/*}/common.sh"; else source "$(dirname "$(readlink -f "$0")")/common.sh"; fi
take_arguments none "$@"
# Build presets are read from the working folder; nothing of the caller's is built.
cd "$root"
./scripts/install-deps.sh
configure_preset tsan build-tsan
cmake_build --preset tsan -j"$(nproc)"
