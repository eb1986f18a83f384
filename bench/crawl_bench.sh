#!/usr/bin/env bash
# Crawl throughput of a real local site: serves the Python documentation
# (Debian package python3-doc, /usr/share/doc/python3/html) on 127.0.0.1 and
# crawls it with the default options, then prints pages per second, the peak
# memory of the crawler (from /usr/bin/time -v), the CPU time per page and the
# time to write the HTML folder report of those pages (per page file and for
# the index page). Never fails CI: it only prints figures.
#
#   bench/crawl_bench.sh                  # the whole site, plain HTTP
#   bench/crawl_bench.sh --max-pages 100  # further options go to quenlow
#   bench/crawl_bench.sh --browser        # rendered in headless Chromium (--spa) at
#                                         # concurrency 2, 4 and 8, then one browser per
#                                         # crawl against one browser per page
#
# The browser runs crawl BENCH_BROWSER_PAGES pages (default 100): every page
# waits at least 4 s (the load script's timer and the settling pause). Their
# peak memory counts the browser too: the largest sum of the proportional
# set sizes (PSS) of the crawler and all its descendants, sampled twice a
# second. CPU time per page is user + system time of the crawler and of the
# children it reaped (the browser's processes included).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${QUENLOW_BUILD_DIR:-$ROOT/build}
DOCS=${BENCH_SITE:-/usr/share/doc/python3/html}
if [ ! -d "$DOCS" ]; then echo "no site at $DOCS (install python3-doc)" >&2; exit 0; fi
if [ ! -x /usr/bin/time ]; then echo "/usr/bin/time is missing (install the Debian package time)" >&2; exit 0; fi
if [ ! -x "$BUILD_DIR/quenlow" ]; then "$ROOT/scripts/setup.sh" >&2; fi

BROWSER=0
if [ "${1:-}" = "--browser" ]; then
  BROWSER=1
  shift
fi

. "$ROOT/scripts/lib/loopback_site.sh"

WORK=$(mktemp -d)
cleanup() {
  stop_site_server
  rm -rf "$WORK"
}
trap cleanup EXIT

PORT=$(free_port)
serve_folder "$(readlink -f "$DOCS")" "$PORT"
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}

# Prints the peak PSS (KiB) of a process and all its descendants, sampled
# until the process ends.
peak_tree_pss() {
  python3 - "$1" <<'PY'
import os, sys, time
root, peak = int(sys.argv[1]), 0
def tree():
    kids = {}
    for p in os.listdir('/proc'):
        if p.isdigit():
            try:
                ppid = int(open(f'/proc/{p}/stat').read().rsplit(')', 1)[1].split()[1])
            except OSError:
                continue
            kids.setdefault(ppid, []).append(int(p))
    out, i = [root], 0
    while i < len(out):
        out += kids.get(out[i], [])
        i += 1
    return out
while os.path.exists(f'/proc/{root}'):
    total = 0
    for p in tree():
        try:
            for line in open(f'/proc/{p}/smaps_rollup'):
                if line.startswith('Pss:'):
                    total += int(line.split()[1])
                    break
        except OSError:
            pass
    peak = max(peak, total)
    time.sleep(0.5)
print(peak)
PY
}

# run_crawl LABEL QUENLOW-OPTIONS...: one crawl from the site's index page.
run_crawl() {
  local label=$1
  shift
  local report="$WORK/report-$label.jsonl"
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -v -o "$WORK/time-$label.txt" "$BUILD_DIR/quenlow" \
    --url-to-begin-crawl "http://127.0.0.1:$PORT/index.html" --output-type jsonl --output-file "$report" "$@" \
    >"$WORK/log-$label.txt" 2>&1 &
  local pid=$!
  peak_tree_pss "$pid" >"$WORK/pss-$label.txt" &
  local sampler=$!
  wait "$pid" || echo "quenlow ended with status $?"
  wait "$sampler" || true
  end=$(date +%s.%N)

  local pages rss_kb cpu pss_kb
  pages=$(wc -l <"$report" 2>/dev/null || echo 0)
  rss_kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$WORK/time-$label.txt")
  cpu=$(awk -F: '/User time|System time/ {s += $2} END {print s}' "$WORK/time-$label.txt")
  pss_kb=$(cat "$WORK/pss-$label.txt")
  # Both fetch strategies log one such line for every page they fetched;
  # pages whose content was seen before are then dropped.
  fetches=$(grep -c '^Total load time for ' "$WORK/log-$label.txt" || true)
  echo "== $label"
  echo "pages analysed: $pages (of $fetches fetched)"
  python3 -c "print(f'wall time:      {$end - $start:.2f} s')"
  python3 -c "print(f'throughput:     {$pages / max($end - $start, 1e-9):.2f} pages/s')"
  echo "peak memory:    $((rss_kb / 1024)) MiB (crawler), $((pss_kb / 1024)) MiB (crawler and browser, PSS)"
  python3 -c "print(f'CPU time:       {$cpu:.1f} s, {$cpu / max($pages, 1):.2f} s per page')"
}

# html_report_figures REPORT.jsonl: the HTML folder report of the crawled
# pages, its page files and index page rendered and written again from the
# crawl's records (bench/html_report_bench.cpp).
html_report_figures() {
  if [ ! -x "$BUILD_DIR/bench/html_report_bench" ]; then
    cmake --build "$BUILD_DIR" --target html_report_bench >/dev/null 2>&1 || true
  fi
  if [ -x "$BUILD_DIR/bench/html_report_bench" ] && [ -s "$1" ]; then
    "$BUILD_DIR/bench/html_report_bench" "$1" --benchmark_filter='^$' 2>/dev/null | grep '^HTML report:' || true
  fi
}

if [ "$BROWSER" = 0 ]; then
  run_crawl plain "$@"
  html_report_figures "$WORK/report-plain.jsonl"
  exit 0
fi

PAGES=${BENCH_BROWSER_PAGES:-100}
for concurrency in 2 4 8; do
  run_crawl "browser-c$concurrency" --spa --concurrent-requests "$concurrency" --max-pages "$PAGES" "$@"
done

# The same rendering with a browser launched for every page.
if cmake --build "$BUILD_DIR" --target browser_bench >/dev/null; then
  echo "== one browser per crawl against one browser per page (rendering only, no analysis)"
  BENCH_SITE="$(readlink -f "$DOCS")" BENCH_SITE_URL="http://127.0.0.1:$PORT" "$BUILD_DIR/bench/browser_bench"
fi
