#!/usr/bin/env bash
# Usage: configure-build.sh
# Configures build/ as `cmake --preset asan` does (CMakePresets.json), the build the tests and the
# fuzz targets run in: clang with AddressSanitizer and UndefinedBehaviorSanitizer, the driver
# instrumented for libFuzzer too (so scripts/fuzz.sh, scripts/test.sh and scripts/sweep.sh share
# one build), the driver, the stand-in and the board optimised for the fuzzers' throughput (the
# test sources without optimisation: tests/CMakeLists.txt), line tables only for the sanitizers'
# stack traces, warnings as errors. A build/ configured with another compiler is configured afresh.
# Its compilation database, build/compile_commands.json, is the one for an editor.
set -euo pipefail
if [[ $0 = */* && ! -L $0 ]]; then source "${0%/*}/common.sh"; else source "$(dirname "$(readlink -f "$0")")/common.sh"; fi
take_arguments none "$@"
configure_preset asan build
