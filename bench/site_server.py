#!/usr/bin/env python3
"""A loopback web server for the crawl benchmarks.

Serves either a folder of static files or a synthetic site generated on the
fly, on 127.0.0.1, and counts the requests it answers by method. On SIGTERM
(or SIGINT) it writes the counts as JSON to the --stats file and ends.

  site_server.py --port 8000 --folder /usr/share/doc/python3/html --stats counts.json
  site_server.py --port 8000 --synthetic 20000 --stats counts.json

Several server processes share the port (--processes, default 4), so that
the server keeps up with a crawler that is not waiting for its model.

The synthetic site has pages /p/0.html ... /p/(N-1).html. Each page has a
title, a description, headings and about 400 words of text drawn from a
fixed vocabulary (so candidate phrases repeat across pages as on a real
site, and keep appearing new as well), and links to 12 other pages (some
with a #fragment) plus a few shared navigation links. Page i is a function
of i alone: every run serves the same site.
"""
import argparse
import json
import os
import random
import signal
import socket
import sys
import tempfile
import threading
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer

COUNTS = {}
COUNTS_LOCK = threading.Lock()

WORDS = """
account action address agent alarm album answer apple archive area argument arrow article artist
audio author backup badge balance banner barrier basket battery beacon binary bitmap block border
branch bridge browser bucket buffer builder bundle button cable cache calendar camera canvas
capture carbon cargo carrier catalog channel chapter charset checkout circle client cluster column
command comment compiler config console contact container content context contract control cookie
counter course cursor customer dashboard database deadline debugger decoder default delivery
deploy design desktop device dialog digest domain download draft driver editor element encoder
engine entry event export factory feature feedback field filter folder format forum frame gallery
garden gateway glossary gradient graph handler harbour header helper history holiday hosting image
import index invoice island journal kernel keyboard label ladder language layer layout library
license lighthouse limit listener locale logger machine manifest market matrix meadow member memory
message method metric mirror module monitor mountain network notebook number object office option
orchard outline output package palette panel parser partner payload pipeline planet platform plugin
pointer policy portal preview printer process product profile project protocol proxy query queue
recipe record region release report request resource response river router sample schema screen
script search section sensor server session shadow signal sitemap snapshot socket source spring
station storage stream studio summary switch symbol syntax system table target template terminal
theme ticket timeline token toolbar topic tracker traffic trigger tunnel update upload valley value
vector version village volume voucher wallet widget window winter wizard worker workflow
""".split()
ADJECTIVES = """
active basic binary central classic compact custom daily digital dynamic early easy fast final
flexible free global green hidden local main manual mobile modern native new open private public
quick rapid remote safe secure simple smart solid static strong swift visual
""".split()
LINKS_PER_PAGE = 12


def synthetic_page(i, total):
    rng = random.Random(i * 7919 + 17)
    topic = [rng.choice(WORDS) for _ in range(3)]
    title = f"{topic[0].title()} {topic[1]} guide {i}"
    paragraphs = []
    for _ in range(8):
        sentence_words = []
        for _ in range(50):
            r = rng.random()
            if r < 0.25:
                sentence_words.append(rng.choice(topic))
            elif r < 0.4:
                sentence_words.append(rng.choice(ADJECTIVES))
            elif r < 0.5:
                sentence_words.append(rng.choice(["the", "a", "of", "and", "to", "with", "for", "in"]))
            else:
                sentence_words.append(rng.choice(WORDS))
        paragraphs.append(" ".join(sentence_words).capitalize() + ".")
    links = []
    for k in range(LINKS_PER_PAGE):
        target = rng.randrange(total) if k % 3 else (i + k + 1) % total
        frag = f"#section-{k}" if k % 4 == 0 else ""
        links.append(f'<a href="/p/{target}.html{frag}">{rng.choice(WORDS)} {target}</a>')
    nav = "".join(f'<a href="/p/{n}.html">home {n}</a>' for n in (0, 1, 2))
    body = "\n".join(f"<h2 id=\"section-{n}\">{rng.choice(WORDS).title()}</h2><p>{p}</p>"
                     for n, p in enumerate(paragraphs))
    return (f"<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>{title}</title>"
            f"<meta name=\"description\" content=\"All about {topic[0]} and {topic[1]} ({i}).\">"
            f"</head><body><nav>{nav}</nav><h1>{title}</h1>{body}"
            f"<ul>{''.join('<li>' + l + '</li>' for l in links)}</ul>"
            f"<footer>Synthetic site page {i} of {total}</footer></body></html>").encode()


def make_handler(folder, synthetic):
    class Handler(SimpleHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def __init__(self, *a, **kw):
            super().__init__(*a, directory=folder or os.getcwd(), **kw)

        def log_message(self, *args):
            pass

        def count(self):
            with COUNTS_LOCK:
                COUNTS[self.command] = COUNTS.get(self.command, 0) + 1

        def synthetic_body(self):
            path = self.path.split("?", 1)[0].split("#", 1)[0]
            if path in ("/", "/index.html"):
                path = "/p/0.html"
            if path.startswith("/p/") and path.endswith(".html"):
                try:
                    n = int(path[3:-5])
                except ValueError:
                    return None
                if 0 <= n < synthetic:
                    return synthetic_page(n, synthetic)
            return None

        def answer_synthetic(self, with_body):
            body = self.synthetic_body()
            if body is None:
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if with_body:
                self.wfile.write(body)

        def do_GET(self):
            self.count()
            if synthetic:
                self.answer_synthetic(True)
            else:
                super().do_GET()

        def do_HEAD(self):
            self.count()
            if synthetic:
                self.answer_synthetic(False)
            else:
                super().do_HEAD()

    return Handler


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def server_bind(self):
        # Every server process binds the same port; the kernel spreads the
        # connections over them.
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        super().server_bind()


def serve(args, counts_path):
    server = Server(("127.0.0.1", args.port), make_handler(args.folder, args.synthetic))

    def stop(*_):
        with COUNTS_LOCK, open(counts_path, "w") as f:
            json.dump(COUNTS, f)
        os._exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--folder")
    parser.add_argument("--synthetic", type=int, default=0)
    parser.add_argument("--stats")
    parser.add_argument("--processes", type=int, default=4)
    args = parser.parse_args()
    if not args.folder and args.synthetic <= 0:
        parser.error("give --folder or --synthetic")

    work = tempfile.mkdtemp(prefix="site-server-")
    children = []
    for i in range(max(1, args.processes)):
        pid = os.fork()
        if pid == 0:
            serve(args, os.path.join(work, f"{i}.json"))
        children.append(pid)

    def stop(*_):
        for pid in children:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        total = {}
        for pid in children:
            os.waitpid(pid, 0)
        for name in os.listdir(work):
            with open(os.path.join(work, name)) as f:
                for method, n in json.load(f).items():
                    total[method] = total.get(method, 0) + n
            os.remove(os.path.join(work, name))
        os.rmdir(work)
        if args.stats:
            with open(args.stats, "w") as f:
                json.dump(total, f)
        os._exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    while True:
        signal.pause()


if __name__ == "__main__":
    sys.exit(main())
