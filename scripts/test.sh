#!/usr/bin/env bash
# Sets everything up (scripts/setup.sh) and runs the whole test suite: once
# on the normal build, then on an AddressSanitizer + UndefinedBehaviorSanitizer
# build (skip that second pass with QUENLOW_SKIP_SANITIZE=1).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
scripts/setup.sh
BUILD_DIR=${QUENLOW_BUILD_DIR:-$ROOT/build}
# libgomp reads its wait policy when it loads: spinning OpenMP threads would
# starve the crawler's own threads.
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}
jobs=$(nproc)

(cd "$BUILD_DIR" && ctest --output-on-failure -j "$jobs" --timeout 900 "$@")

if [ "${QUENLOW_SKIP_SANITIZE:-0}" != 1 ]; then
  ASAN_DIR=${QUENLOW_ASAN_BUILD_DIR:-$ROOT/build-asan}
  if [ ! -f "$ASAN_DIR/build.ninja" ]; then
    cmake -S "$ROOT" -B "$ASAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENLOW_SANITIZE=ON \
      -DQUENLOW_BUILD_BENCH=OFF
  fi
  cmake --build "$ASAN_DIR" -j "$jobs"
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
  (cd "$ASAN_DIR" && ctest --output-on-failure -j "$jobs" --timeout 1800 "$@")
fi
