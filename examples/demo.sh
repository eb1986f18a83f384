#!/usr/bin/env bash
# Serves the small example site (examples/site/) on 127.0.0.1 and crawls it.
#
#   examples/demo.sh                      # JSON report ./demo-report.json
#   examples/demo.sh --output-type jsonl  # any further options go to quenlow
#   DEMO_SITEMAP=1 examples/demo.sh       # crawl from the site's sitemap.xml
#
# The site has deliberate SEO faults: pages without a meta description,
# broken links, a missing h1, two h1s, an over-long title, an image without
# alt text and two blog posts with the same content.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)

# A copy of the site whose sitemap and robots.txt name the port actually used.
SITE=$(mktemp -d)
SERVER_PID=
cleanup() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  rm -rf "$SITE"
}
trap cleanup EXIT
cp -r "$ROOT/examples/site/." "$SITE/"

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
sed -i "s/SITE_PORT/$PORT/g" "$SITE/sitemap.xml" "$SITE/robots.txt"

python3 -m http.server "$PORT" --bind 127.0.0.1 --directory "$SITE" >/dev/null 2>&1 &
SERVER_PID=$!
for _ in $(seq 1 50); do
  if python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$PORT/', timeout=1)" 2>/dev/null; then break; fi
  sleep 0.1
done

START="http://127.0.0.1:$PORT/"
EXTRA=()
if [ -n "${DEMO_SITEMAP:-}" ]; then START="http://127.0.0.1:$PORT/sitemap.xml"; EXTRA+=(--is-sitemap); fi
if [ "$#" -eq 0 ]; then set -- --output-type json --output-file "$PWD/demo-report.json"; fi

echo "Serving examples/site on http://127.0.0.1:$PORT/"
"$ROOT/scripts/run.sh" --url-to-begin-crawl "$START" --disable-external-links "${EXTRA[@]}" "$@"
