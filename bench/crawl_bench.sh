#!/usr/bin/env bash
# Crawl throughput of a real local site: serves the Python documentation
# (Debian package python3-doc, /usr/share/doc/python3/html) on 127.0.0.1 and
# crawls it with the default options, then prints pages per second and the
# peak memory of the crawler (from /usr/bin/time -v), and the time to write
# the HTML folder report of those pages (per page file and for the index
# page). Never fails CI: it only prints figures.
#
#   bench/crawl_bench.sh                  # the whole site
#   bench/crawl_bench.sh --max-pages 100  # further options go to quenlow
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${QUENLOW_BUILD_DIR:-$ROOT/build}
DOCS=${BENCH_SITE:-/usr/share/doc/python3/html}
if [ ! -d "$DOCS" ]; then echo "no site at $DOCS (install python3-doc)" >&2; exit 0; fi
if [ ! -x /usr/bin/time ]; then echo "/usr/bin/time is missing (install the Debian package time)" >&2; exit 0; fi
if [ ! -x "$BUILD_DIR/quenlow" ]; then "$ROOT/scripts/setup.sh" >&2; fi

. "$ROOT/scripts/lib/loopback_site.sh"

WORK=$(mktemp -d)
cleanup() {
  stop_site_server
  rm -rf "$WORK"
}
trap cleanup EXIT

PORT=$(free_port)
serve_folder "$(readlink -f "$DOCS")" "$PORT"

REPORT="$WORK/report.jsonl"
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}
START=$(date +%s.%N)
/usr/bin/time -v -o "$WORK/time.txt" "$BUILD_DIR/quenlow" --url-to-begin-crawl "http://127.0.0.1:$PORT/index.html" \
  --output-type jsonl --output-file "$REPORT" "$@" >"$WORK/log.txt" 2>&1 || echo "quenlow ended with status $?"
END=$(date +%s.%N)

PAGES=$(wc -l <"$REPORT" 2>/dev/null || echo 0)
SECONDS_TAKEN=$(python3 -c "print(f'{$END - $START:.2f}')")
RSS_KB=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$WORK/time.txt")
echo "pages analysed: $PAGES"
echo "wall time:      $SECONDS_TAKEN s"
python3 -c "print(f'throughput:     {$PAGES / max($END - $START, 1e-9):.1f} pages/s')"
echo "peak memory:    $((RSS_KB / 1024)) MiB"

# The HTML folder report of the same pages: the page files and the index page,
# rendered and written again from the crawl's records (bench/html_report_bench.cpp).
if [ ! -x "$BUILD_DIR/bench/html_report_bench" ]; then
  cmake --build "$BUILD_DIR" --target html_report_bench >/dev/null 2>&1 || true
fi
if [ -x "$BUILD_DIR/bench/html_report_bench" ] && [ -s "$REPORT" ]; then
  "$BUILD_DIR/bench/html_report_bench" "$REPORT" --benchmark_filter='^$' 2>/dev/null | grep '^HTML report:' || true
fi
