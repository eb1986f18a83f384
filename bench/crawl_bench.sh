#!/usr/bin/env bash
# Crawl throughput of a site served on 127.0.0.1: by default the Python
# documentation (Debian package python3-doc), or a generated site of N
# pages. Crawls it with the default options into a JSON Lines report and
# prints, from that one run: the machine's load, pages/s, CPU seconds per
# page, peak memory, the GET and HEAD requests the server answered, the
# keyword model's figures (tokens per page, tokens/s per core and in all, the
# pages/s that bounds, the cache hit rates, and the time the model threads
# spent idle or waiting for candidates other threads computed), the resident,
# anonymous and allocated memory at the peak, and the time to write the
# HTML folder report of those pages (per page file and for the index page).
# Never fails CI: it only prints figures.
#
#   bench/crawl_bench.sh                        # python3-doc, default options
#   bench/crawl_bench.sh --no-model             # everything but the model's work
#   bench/crawl_bench.sh --synthetic 20000      # a generated site of 20 000 pages
#   bench/crawl_bench.sh --keep DIR             # keep report, log and figures in DIR
#   bench/crawl_bench.sh -- --rate-limit 0      # options after -- go to quenlow
#   bench/crawl_bench.sh --browser              # rendered in headless Chromium (--spa) at
#                                               # concurrency 2, 4 and 8, then one browser per
#                                               # crawl against one browser per page
#
# Compare two kept reports with bench/compare_reports.py.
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

NO_MODEL=
SYNTHETIC=
KEEP=
BROWSER=0
while [ $# -gt 0 ]; do
  case "$1" in
    --browser) BROWSER=1; shift ;;
    --no-model) NO_MODEL=--bench-no-model; shift ;;
    --synthetic) SYNTHETIC=$2; shift 2 ;;
    --keep) KEEP=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done

if [ -z "$SYNTHETIC" ] && [ ! -d "$DOCS" ]; then echo "no site at $DOCS (install python3-doc)" >&2; exit 0; fi
if [ ! -x /usr/bin/time ]; then echo "/usr/bin/time is missing (install the Debian package time)" >&2; exit 0; fi
if [ ! -f "$BUILD_DIR/build.ninja" ]; then "$ROOT/scripts/setup.sh" >&2; fi
cmake --build "$BUILD_DIR" --target quenlow crawl_run >&2

. "$ROOT/scripts/lib/loopback_site.sh"

WORK=${KEEP:-$(mktemp -d)}
mkdir -p "$WORK"
SERVER_PID=
SAMPLER_PID=
cleanup() {
  if [ -n "$SAMPLER_PID" ]; then kill "$SAMPLER_PID" 2>/dev/null || true; wait "$SAMPLER_PID" 2>/dev/null || true; fi
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  if [ -z "$KEEP" ]; then rm -rf "$WORK"; fi
}
trap cleanup EXIT

PORT=$(free_port)
if [ -n "$SYNTHETIC" ]; then
  SITE_ARGS=(--synthetic "$SYNTHETIC")
  START_URL="http://127.0.0.1:$PORT/p/0.html"
else
  SITE_ARGS=(--folder "$(readlink -f "$DOCS")")
  START_URL="http://127.0.0.1:$PORT/index.html"
fi
rm -f "$WORK/requests.json"
python3 "$ROOT/bench/site_server.py" --port "$PORT" --stats "$WORK/requests.json" "${SITE_ARGS[@]}" &
SERVER_PID=$!
for _ in $(seq 1 50); do
  python3 -c "import urllib.request; urllib.request.urlopen('$START_URL', timeout=1)" 2>/dev/null && break
  sleep 0.1
done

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

# run_crawl LABEL QUENLOW-OPTIONS...: one crawl from the site's index page
# by the program itself (the browser runs).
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

if [ "$BROWSER" = 1 ]; then
  export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}
  PAGES=${BENCH_BROWSER_PAGES:-100}
  for concurrency in 2 4 8; do
    run_crawl "browser-c$concurrency" --spa --concurrent-requests "$concurrency" --max-pages "$PAGES" "$@"
  done

  # The same rendering with a browser launched for every page.
  if cmake --build "$BUILD_DIR" --target browser_bench >/dev/null; then
    echo "== one browser per crawl against one browser per page (rendering only, no analysis)"
    BENCH_SITE="$(readlink -f "$DOCS")" BENCH_SITE_URL="http://127.0.0.1:$PORT" "$BUILD_DIR/bench/browser_bench"
  fi
  exit 0
fi

REPORT="$WORK/report.jsonl"
rm -f "$REPORT" "$WORK/rss.txt"
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}
START=$(date +%s.%N)
/usr/bin/time -v -o "$WORK/time.txt" "$BUILD_DIR/bench/crawl_run" $NO_MODEL --bench-stats "$WORK/model.json" \
  --url-to-begin-crawl "$START_URL" --output-type jsonl --output-file "$REPORT" "$@" >"$WORK/log.txt" 2>&1 &
TIME_PID=$!
# Resident memory (all, and its anonymous part: what the program allocated,
# without mapped files such as the code, the model's weights and the vector
# store's pages) against pages written, once a second.
(
  while kill -0 "$TIME_PID" 2>/dev/null; do
    CHILD=$(pgrep -P "$TIME_PID" | head -n 1 || true)
    if [ -n "$CHILD" ] && [ -r "/proc/$CHILD/status" ]; then
      MEM=$(awk '/^VmRSS/ {r = $2} /^RssAnon/ {a = $2} END {if (r) print r, a}' "/proc/$CHILD/status" 2>/dev/null || true)
      PAGES_NOW=$( (wc -l <"$REPORT") 2>/dev/null || echo 0)
      [ -n "$MEM" ] && echo "$PAGES_NOW $MEM" >>"$WORK/rss.txt"
    fi
    sleep 1
  done
) &
SAMPLER_PID=$!
STATUS=0
wait "$TIME_PID" || STATUS=$?
END=$(date +%s.%N)
LOAD_AFTER=$(cut -d' ' -f1-3 /proc/loadavg)
kill "$SERVER_PID" 2>/dev/null || true
wait "$SERVER_PID" 2>/dev/null || true
SERVER_PID=
[ "$STATUS" = 0 ] || echo "crawl_run ended with status $STATUS (log: $WORK/log.txt)"

python3 - "$WORK" "$START" "$END" "$LOAD_BEFORE" "$LOAD_AFTER" "$(nproc)" "${NO_MODEL:+no-model}" <<'EOF'
import json, os, re, sys
work, start, end, load_before, load_after, cores, no_model = sys.argv[1:8]
wall = float(end) - float(start)
pages = sum(1 for _ in open(os.path.join(work, "report.jsonl"))) if os.path.exists(os.path.join(work, "report.jsonl")) else 0
time_txt = open(os.path.join(work, "time.txt")).read()
def field(name):
    m = re.search(re.escape(name) + r":\s*([0-9.:]+)", time_txt)
    return m.group(1) if m else "0"
cpu = float(field("User time (seconds)")) + float(field("System time (seconds)"))
rss_mib = int(field("Maximum resident set size (kbytes)")) / 1024
try:
    requests = json.load(open(os.path.join(work, "requests.json")))
except (OSError, ValueError):
    requests = {}
try:
    model = json.load(open(os.path.join(work, "model.json")))
except (OSError, ValueError):
    model = {}

print(f"load (1/5/15 min):   before {load_before}, after {load_after} on {cores} cores")
print(f"pages analysed:      {pages}")
print(f"wall time:           {wall:.1f} s")
print(f"throughput:          {pages / max(wall, 1e-9):.2f} pages/s")
print(f"CPU time:            {cpu:.1f} s, {cpu / max(pages, 1):.3f} CPU-s per page (user+sys)")
print(f"peak memory:         {rss_mib:.0f} MiB")
print(f"requests served:     {requests.get('GET', 0)} GET, {requests.get('HEAD', 0)} HEAD")

enc = model.get("encoder", {})
threads = model.get("threads", 0)
if model:
    print(f"keyword worker:      {threads} one-thread workers ({model.get('serving_threads', threads)} serving threads), "
          f"{model.get('model')} encoder")
if enc and not no_model:
    tokens = enc["tokens"]
    per_page = tokens / max(pages, 1)
    per_core = tokens / enc["cpu_seconds"] if enc["cpu_seconds"] > 0 else 0
    total = per_core * threads
    bound = total / per_page if per_page > 0 else 0
    achieved = pages / max(wall, 1e-9)
    print(f"tokens per page:     {per_page:.0f} ({tokens} tokens, {enc['rows']} rows in {enc['passes']} passes)")
    print(f"model kernels:       {model.get('kernels', '?')}")
    print(f"model tokens/s:      {per_core:.0f} per core (CPU time in the encoder), {total:.0f} on {threads} workers")
    print(f"model bound:         {bound:.2f} pages/s; reached {100 * achieved / bound if bound else 0:.0f} %")
elif enc:
    print(f"stand-in encoder:    {enc['texts']} texts, {enc['cpu_seconds']:.2f} CPU-s")
for name in ("embedding_cache", "keyword_answer_cache"):
    c = model.get(name)
    if c:
        print(f"{name.replace('_', ' ') + ':':<20} hit rate {100 * c['hit_rate']:.1f} % "
              f"({c['hits']} hits + {c['waits']} in flight of {c['lookups']}; {c['size']}/{c['capacity']} kept; "
              f"{c.get('blocked_seconds', 0):.1f} s waiting for other threads)")
if model and threads:
    print(f"worker threads idle: {model.get('idle_seconds', 0):.1f} s in all, "
          f"{100 * model.get('idle_seconds', 0) / (threads * max(wall, 1e-9)):.1f} % of their time")
peak = model.get("at_peak_mib")
if peak:
    a = peak.get("allocator", {})
    print(f"at the peak:         resident {peak['resident']:.0f} MiB, anonymous {peak['anonymous']:.0f} MiB; "
          f"allocator {a.get('allocated', 0):.0f} MiB allocated, {a.get('active', 0):.0f} active, "
          f"{a.get('resident', 0):.0f} resident")

samples = []
try:
    for line in open(os.path.join(work, "rss.txt")):
        p, r, a = line.split()
        samples.append((int(p), int(r) / 1024, int(a) / 1024))
except OSError:
    pass
if samples:
    marks = []
    step = max(pages // 8, 1)
    next_mark = 0
    for p, r, a in samples:
        if p >= next_mark:
            marks.append(f"{p}:{r:.0f}/{a:.0f}")
            next_mark = p + step
    print(f"resident/anonymous MiB by pages written: {' '.join(marks)}")
    after = [(r, a) for p, r, a in samples if p >= 1000]
    if after:
        print(f"after 1000 pages:    resident {min(r for r, _ in after):.0f}-{max(r for r, _ in after):.0f} MiB, "
              f"anonymous {min(a for _, a in after):.0f}-{max(a for _, a in after):.0f} MiB")
EOF
if [ -n "$KEEP" ]; then echo "kept in $KEEP: report.jsonl log.txt model.json requests.json time.txt rss.txt"; fi
html_report_figures "$REPORT"
