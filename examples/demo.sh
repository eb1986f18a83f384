#!/usr/bin/env bash
# Serves the small example site (examples/site/) on 127.0.0.1 and crawls it.
#
#   examples/demo.sh                      # HTML report folder ./demo-report (open index.html)
#   examples/demo.sh --output-type jsonl  # any further options go to quenlow
#   DEMO_SITEMAP=1 examples/demo.sh       # start from the pages sitemap.xml lists
#
# The site has deliberate SEO faults that the report shows as findings:
# pages without a meta description, a thin post stuffed with one keyword
# (blog/tea-tips.html), a Spanish page with broken language markup (es/), an
# offers page with render-blocking and inline scripts (products/offers.html),
# a sign-in form without CSRF token posted over HTTP next to mixed content and
# tracking links (wholesale-account.html), and a sampler page with faults in
# its inline CSS, head metadata, structured data and loading hints
# (products/tea-sampler.html). Others no rule reports: a page without an h1
# and one with two, and an over-long title (see the records' headings and
# title fields), two blog posts with the same content (the report keeps one)
# and links to pages that do not exist (they get no record). See README.md.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)

. "$ROOT/scripts/lib/loopback_site.sh"

# A copy of the site whose sitemap and robots.txt name the port actually used.
SITE=$(mktemp -d)
cleanup() {
  stop_site_server
  rm -rf "$SITE"
}
trap cleanup EXIT
cp -r "$ROOT/examples/site/." "$SITE/"

PORT=$(free_port)
sed -i "s/SITE_PORT/$PORT/g" "$SITE/sitemap.xml" "$SITE/robots.txt"
serve_folder "$SITE" "$PORT"

START="http://127.0.0.1:$PORT/"
EXTRA=()
if [ -n "${DEMO_SITEMAP:-}" ]; then START="http://127.0.0.1:$PORT/sitemap.xml"; EXTRA+=(--is-sitemap); fi
if [ "$#" -eq 0 ]; then set -- --output-file "$PWD/demo-report"; fi

echo "Serving examples/site on http://127.0.0.1:$PORT/"
"$ROOT/scripts/run.sh" --url-to-begin-crawl "$START" --disable-external-links "${EXTRA[@]}" "$@"
