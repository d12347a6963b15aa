#!/usr/bin/env bash
# Usage: sweep.sh
# Configures build/ as scripts/test.sh does, builds the sweeps' program (test_sweep) there and runs
# the sweeps (CTest label "sweep") with the full allocation sweep of add device (KZ_SWEEP_FULL=1):
# every allocation of the bring-up fails in turn, where scripts/test.sh fails a subset.
set -euo pipefail
if [[ $0 = */* && ! -L $0 ]]; then source "${0%/*}/common.sh"; else source "$(dirname "$(readlink -f "$0")")/common.sh"; fi
take_arguments none "$@"
cd "$root"
./scripts/install-deps.sh
./scripts/configure-build.sh
cmake_build build -j"$(nproc)" --target test_sweep
KZ_SWEEP_FULL=1 ctest --test-dir build --output-on-failure -j"$(nproc)" -L "^sweep$" --no-tests=error
