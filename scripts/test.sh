#!/usr/bin/env bash
# Sets everything up (scripts/setup.sh) and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD_DIR=${QUENLOW_BUILD_DIR:-$(pwd)/build}
# libgomp reads its wait policy when it loads: spinning OpenMP threads would
# starve the crawler's own threads.
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)" --timeout 900 "$@"
