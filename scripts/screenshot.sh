#!/usr/bin/env bash
# Takes a PNG screenshot of an HTML report file with headless Chromium, to
# look at the report without a desktop browser.
#
#   scripts/screenshot.sh REPORT.html [OUT.png] [WIDTHxHEIGHT]
#
# The default picture is REPORT.png at 1280x2400. Chromium gets a fresh
# profile folder that is removed afterwards; it keeps its sandbox unless the
# script runs as root.
set -euo pipefail
if [ "$#" -lt 1 ]; then
  echo "usage: $0 REPORT.html [OUT.png] [WIDTHxHEIGHT]" >&2
  exit 2
fi
REPORT=$(readlink -f "$1")
OUT=${2:-${REPORT%.html}.png}
SIZE=${3:-1280x2400}
BROWSER=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || command -v google-chrome || true)}
if [ -z "$BROWSER" ]; then echo "no Chromium found (install the Debian package chromium)" >&2; exit 1; fi

PROFILE=$(mktemp -d)
trap 'rm -rf "$PROFILE"' EXIT
SANDBOX=()
if [ "$(id -u)" -eq 0 ]; then SANDBOX=(--no-sandbox); fi

"$BROWSER" --headless "${SANDBOX[@]}" --disable-gpu --hide-scrollbars --user-data-dir="$PROFILE" \
  --window-size="${SIZE/x/,}" --screenshot="$(readlink -f "$(dirname "$OUT")")/$(basename "$OUT")" \
  "file://$REPORT" >/dev/null 2>&1
echo "$OUT"
