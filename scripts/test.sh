#!/usr/bin/env bash
# Usage: test.sh
# Installs the Debian packages that are missing, builds everything in build/
# (scripts/configure-build.sh; the driver's kernel object there is clang's), builds the driver as
# kernel code in build-plain/ (scripts/configure-plain.sh) at each optimisation level of
# KZ_KERNEL_LEVELS in CMakeLists.txt (-O2, the object that ships, and -Os) and judges each
# relocatable object (scripts/check-driver-symbols.sh), and that no file that build installs holds
# a path of its source or build folder, then runs every test with CTest (clang's kernel object
# judged among them), the output kept in build/ctest.log; a refused object or a failed install
# check fails the script once the tests have run. Prints a phase line (wall and CPU time) after
# each step. CI runs the layer check (scripts/check-layers.sh) and the kernel-module check
# (scripts/check-kernel-module.sh) besides. One test, once build/ is built:
# ctest --test-dir build -R NAME (ctest --test-dir build -N lists the names).
set -euo pipefail
if [[ $0 = */* && ! -L $0 ]]; then source "${0%/*}/common.sh"; else source "$(dirname "$(readlink -f "$0")")/common.sh"; fi
take_arguments none "$@"
# No paths are taken from the caller: the steps run in the repository.
cd "$root"
source scripts/phase.sh
./scripts/install-deps.sh
jobs=$(nproc)
build() {
    ./scripts/configure-build.sh
    cmake_build build -j"$jobs"
}
phase test.build build
# The driver compiled as kernel code at each level, and each relocatable object judged, on a build
# without sanitizers (the one scripts/bench.sh and scripts/kzvorn-sim.sh use), one build there at a
# time; what that build installs must name no folder it was built from.
kernel() {
    build_plain --configure kzvorn_driver_check kzvorn_install_check
}
# A refusal does not keep the tests from running: the script fails once they have run. (Not
# `phase ... || status=$?`: a command on the left of || runs with errexit off, to its last step.)
set +e
phase test.kernel kernel
kernel_status=$?
set -e
# Kept in build/ctest.log too, so that .ci/run can close its output with the summary. The tests
# run scripts that time their own phases: those lines stay in the tests' output, out of the
# caller's table. One test more than there are processors: a case waits on the programs of its
# pipelines, a test on the threads it starts, and a processor stood idle meanwhile (on two cores
# of a loaded machine, 709 s against 619).
phase test.run env -u KZ_PHASE_LOG ctest --test-dir build --output-on-failure -j"$((jobs + 1))" 2>&1 | tee build/ctest.log
exit "$kernel_status"
