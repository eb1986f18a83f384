#!/usr/bin/env bash
# Sets everything up when needed and runs quenlow with the given options.
# Without options the program asks for the start URL and the output folder.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${QUENLOW_BUILD_DIR:-$ROOT/build}
if [ ! -x "$BUILD_DIR/quenlow" ] || [ -n "$(find "$ROOT/src" "$ROOT/resources" -newer "$BUILD_DIR/quenlow" -print -quit 2>/dev/null)" ]; then
  "$ROOT/scripts/setup.sh" >&2
fi
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}
exec "$BUILD_DIR/quenlow" "$@"
