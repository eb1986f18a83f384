#!/usr/bin/env bash
# Checks that the shared infrastructure under seo_analyzer/utils/ includes
# nothing of the program above it: a quoted include in a file below utils/
# must name another file below utils/ (or seo_analyzer/error.h, the error
# type everything shares). Standard and third-party headers (<...>) are
# fine, as long as they are not the program's own headers.
#
#   scripts/check_utils_includes.sh [SOURCE_ROOT]   # default: src/ of this repository
#
# Prints every offending line as FILE:LINE: INCLUDE and exits 1 when there is one.
set -euo pipefail
ROOT=${1:-$(cd "$(dirname "$0")/.." && pwd)/src}
UTILS="$ROOT/seo_analyzer/utils"
if [ ! -d "$UTILS" ]; then
  echo "no folder $UTILS" >&2
  exit 2
fi

status=0
while IFS= read -r hit; do
  include=$(sed -E 's/^[^:]*:[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*//' <<<"$hit")
  case "$include" in
    '"seo_analyzer/utils/'*'"' | '"seo_analyzer/error.h"') ;;
    '<seo_analyzer/'*) echo "$hit"; status=1 ;;
    '<'*) ;;
    *) echo "$hit"; status=1 ;;
  esac
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include' "$UTILS" --include='*.h' --include='*.cpp' | sed "s#^$ROOT/##")

if [ "$status" -ne 0 ]; then
  echo "seo_analyzer/utils/ may include only seo_analyzer/utils/..., seo_analyzer/error.h and outside libraries" >&2
fi
exit "$status"
