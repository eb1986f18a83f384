#!/usr/bin/env bash
# Small pages crawled beside heavy ones: a site on 127.0.0.1 whose index
# links heavy pages (each of WORDS different made-up words, so that none of
# their candidate phrases is cached) and a hub page that links ten tiny
# pages. Crawls it with the default options into a JSON Lines report and
# prints, with the machine's load, when each page's record was written
# (seconds from the start of the run) and the run's total. Never fails CI:
# it only prints figures.
#
# With --beside the index links the ten tiny pages and then the heavy ones
# (no hub), and the crawl runs without a pause between starts
# (--rate-limit 0): the heavy pages, which stand last, are started first and
# at once with the tiny ones, on the thread that has just read the index.
#
#   bench/heavy_page_bench.sh                         # one page of 200 000 words
#   bench/heavy_page_bench.sh --words 50000           # a smaller one
#   bench/heavy_page_bench.sh --heavy 8 --words 12500 # eight of them
#   bench/heavy_page_bench.sh --beside                # tiny pages linked beside the heavy one
#   QUENLOW=/path/to/quenlow bench/heavy_page_bench.sh  # another build of the program
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
QUENLOW=${QUENLOW:-$ROOT/build/quenlow}
WORDS=200000
HEAVY=1
BESIDE=0
while [ $# -gt 0 ]; do
  case "$1" in
    --words) WORDS=$2; shift 2 ;;
    --heavy) HEAVY=$2; shift 2 ;;
    --beside) BESIDE=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
if [ ! -x "$QUENLOW" ]; then echo "no program at $QUENLOW (build the target quenlow)" >&2; exit 0; fi

. "$ROOT/scripts/lib/loopback_site.sh"
WORK=$(mktemp -d)
trap 'stop_site_server; rm -rf "$WORK"' EXIT

python3 - "$WORK/site" "$WORDS" "$HEAVY" "$BESIDE" <<'EOF'
import os, sys
out, words, heavy, beside = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == "1"
os.makedirs(out)
syllables = "ka lo mi ne su ta ri po ve du ga hi jo bu ze fa wi qu ly xo".split()
def word(n):
    w = ""
    for _ in range(5):
        w += syllables[n % 20]
        n //= 20
    return w
def page(title, body):
    return f"<!DOCTYPE html><html><head><title>{title}</title></head><body>{body}</body></html>"
heavy_links = " ".join(f'<a href="heavy{h}.html">heavy page {h}</a>' for h in range(heavy))
tiny_links = " ".join(f'<a href="tiny{i}.html">tea {i}</a>' for i in range(10))
with open(f"{out}/index.html", "w") as f:
    if beside:
        f.write(page("Tea shop", f"<p>Teas of every kind.</p>{tiny_links} {heavy_links}"))
    else:
        f.write(page("Tea shop", f'<p>Teas of every kind.</p><a href="hub.html">more teas</a> {heavy_links}'))
with open(f"{out}/hub.html", "w") as f:
    f.write(page("More teas", f"<p>Green, oolong and black teas.</p>{tiny_links}"))
for h in range(heavy):
    with open(f"{out}/heavy{h}.html", "w") as f:
        f.write(page(f"Heavy page {h}", "<p>" + " ".join(word(h * words + i) for i in range(words)) + "</p>"))
for i in range(10):
    with open(f"{out}/tiny{i}.html", "w") as f:
        f.write(page(f"Tea {i}", f"<h1>Tea {i}</h1><p>Tea {i} is steamed and dried, "
                                 "rolled by hand or fully oxidised.</p>"))
EOF

PORT=$(free_port)
serve_folder "$WORK/site" "$PORT"
LAYOUT="tiny pages through a hub"
EXTRA=()
if [ "$BESIDE" = 1 ]; then LAYOUT="tiny pages beside them, --rate-limit 0"; EXTRA=(--rate-limit 0); fi
echo "load (1/5/15 min): $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; $HEAVY heavy page(s) of $WORDS words, $LAYOUT"
REPORT="$WORK/report.jsonl"
START=$(date +%s.%N)
OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive} "$QUENLOW" --url-to-begin-crawl "http://127.0.0.1:$PORT/index.html" \
  --output-type jsonl --output-file "$REPORT" --disable-external-links --log-file "$WORK/log.txt" "${EXTRA[@]}" \
  >/dev/null 2>&1 &
PID=$!
# The time each record is first seen in the report, polled five times a second.
SEEN=0
show_new() {
  local now lines
  now=$(date +%s.%N)
  lines=$( (wc -l <"$REPORT") 2>/dev/null || echo 0)
  if [ "$lines" -gt "$SEEN" ]; then
    tail -n +$((SEEN + 1)) "$REPORT" | head -n $((lines - SEEN)) | python3 -c "
import json, sys
for line in sys.stdin:
    print(f'{$now - $START:7.1f} s  ' + json.loads(line)['url'].rsplit('/', 1)[-1])"
    SEEN=$lines
  fi
}
while kill -0 "$PID" 2>/dev/null; do
  show_new
  sleep 0.2
done
STATUS=0
wait "$PID" || STATUS=$?
show_new
python3 -c "print(f'total {$(date +%s.%N) - $START:.1f} s, status $STATUS; load (1/5/15 min): $(cut -d' ' -f1-3 /proc/loadavg)')"
