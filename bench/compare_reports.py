#!/usr/bin/env python3
"""Compares two JSON Lines reports of the same site.

  compare_reports.py BEFORE.jsonl AFTER.jsonl [--tolerance 1e-6]

Pages are matched by URL without its #fragment (a report written before
fragments were dropped from crawled URLs may name a page by a link with a
fragment), and the origin of the crawl (scheme, host, port: a loopback
server's port changes from run to run) is left out of every text. The reports agree when they hold the same pages and, for every
page, the same keywords in the same order with scores equal to the
tolerance. Other fields are compared too and their differences listed, but
they do not count against agreement. Ends with status 0 when the reports
agree, 1 otherwise.
"""
import argparse
import json
import re
import sys
from collections import Counter


def load(path):
    pages = {}
    repeated = []
    origin = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.strip():
                continue
            if origin is None:
                m = re.match(r'[a-z]+://[^/"#?]+', json.loads(line)["url"])
                origin = m.group(0) if m else ""
            if origin:
                line = line.replace(json.dumps(origin)[1:-1], "ORIGIN")
            page = json.loads(line)
            key = page["url"].split("#", 1)[0]
            if key in pages:
                repeated.append(key)
            pages[key] = page
    return pages, repeated


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("before")
    ap.add_argument("after")
    ap.add_argument("--tolerance", type=float, default=1e-6)
    args = ap.parse_args()

    a, a_rep = load(args.before)
    b, b_rep = load(args.after)
    only_a = sorted(set(a) - set(b))
    only_b = sorted(set(b) - set(a))
    common = sorted(set(a) & set(b))

    order_diff = []
    near_tie_swaps = []
    max_delta = 0.0
    score_diff = []
    field_diff = Counter()
    for url in common:
        ka = a[url].get("keyword_analysis") or []
        kb = b[url].get("keyword_analysis") or []
        words_a = [k["keyword"] for k in ka]
        words_b = [k["keyword"] for k in kb]
        if words_a != words_b:
            # The same keywords, swapped only where their scores are within
            # the tolerance of each other?
            if sorted(words_a) == sorted(words_b):
                swapped = [i for i in range(len(words_a)) if words_a[i] != words_b[i]]
                if all(abs(ka[i]["score"] - kb[i]["score"]) <= args.tolerance for i in swapped):
                    near_tie_swaps.append(url)
                else:
                    order_diff.append(url)
            else:
                order_diff.append(url)
        # Position by position (a keyword text may stand twice in a list:
        # two candidates can normalise to the same text).
        worst = 0.0
        for x, y in zip(ka, kb):
            if x["keyword"] == y["keyword"]:
                worst = max(worst, abs(x["score"] - y["score"]))
        max_delta = max(max_delta, worst)
        if worst > args.tolerance:
            score_diff.append((url, worst))
        for field in set(a[url]) | set(b[url]):
            if field == "keyword_analysis":
                continue
            va, vb = a[url].get(field), b[url].get(field)
            if field == "url":
                va, vb = va.split("#", 1)[0], vb.split("#", 1)[0]
            if va != vb:
                field_diff[field] += 1

    print(f"pages:                {len(a)} before, {len(b)} after, {len(common)} in both")
    if a_rep or b_rep:
        print(f"repeated pages:       {len(a_rep)} before, {len(b_rep)} after (same URL without fragment)")
    for name, urls in (("only before", only_a), ("only after", only_b)):
        if urls:
            print(f"{name + ':':<21} {len(urls)}: " + ", ".join(urls[:5]) + (" ..." if len(urls) > 5 else ""))
    print(f"keyword lists:        {len(common) - len(order_diff) - len(near_tie_swaps)} identical in order, "
          f"{len(near_tie_swaps)} with near-equal scores swapped, {len(order_diff)} different")
    for url in order_diff[:5]:
        print(f"  different: {url}")
    print(f"largest score change: {max_delta:.3g} ({len(score_diff)} pages over {args.tolerance:g})")
    if field_diff:
        print("other fields that differ (pages): " + ", ".join(f"{k} {v}" for k, v in sorted(field_diff.items())))
    same = not only_a and not only_b and not order_diff and not near_tie_swaps and not score_diff
    print("verdict:              " + ("the same report" if same else "the reports differ"))
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
