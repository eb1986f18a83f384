#!/usr/bin/env python3
"""Compares the program's reading of random deeply nested pages with Chromium's.

  deep_pages_check.py [--seed 1] [--count 1000] [--depth 1000-1100] [--jobs 4]
                      [--build BUILD_DIR] [--keep DIR] [--show 20]

Each page is nested to a random maximum depth in the --depth range (open
elements, html and body included), mostly by start tags that end tags close
later, through plain containers, formatting elements (some closed by
misnested end tags), tables, templates, declarative shadow roots with slots,
selects, SVG and MathML, with text, links, headings and images at random
places. Page i is a function of the seed and i alone.

Chromium reads every page (headless, driven over the DevTools protocol on a
pipe); its tree, shadow roots included, is composed as the program composes
shadow roots (their content in their hosts, slots holding what is assigned
to them) and compared with what bench/parse_dump reads of the page:

- the tree: the program's serialization of the page against Chromium's
  tree written the same way, on every page, and counted apart for the
  pages whose open elements exceeded the 1 024 that the program keeps at
  hand (it sets the deeper ones aside). The generator counts the open
  elements as it writes:
  it writes only markup whose effect on the stack of open elements it
  knows (no formatting element is left for the parser to reopen but right
  away, no end tag is ignored, no start tag closes a formatting element by
  closing a paragraph), so its count is the stack's depth; on pages below
  512, where Chromium nests as the page does, the count is checked against
  the depth of Chromium's tree.
- the record: headings, links, images, word count, page text and the
  document's text. Past 512 open elements a parser puts what it opens
  beside the current node, so Chromium's tree cannot be written as HTML
  that parses back into it. What the record reads of it can: its texts, each
  a text of its own, in their order, in the headings, links and images that
  hold them, a page nested a few levels. parse_dump reads that page. The
  same page made of the program's own tree must give the program's record
  of the page; a page where it does not is counted and left out.

Prints a summary and, for each page that differs, its first difference;
with --keep, writes each such page, Chromium's tree in the program's form
and both readings to DIR.
"""
import argparse
import html
import json
import os
import random
import select
import shutil
import subprocess
import sys
import tempfile
import time
from collections import Counter
from concurrent.futures import ProcessPoolExecutor

sys.setrecursionlimit(100000)

HERE = os.path.dirname(os.path.abspath(__file__))
CAP = 1024  # the open elements the program keeps at hand
BROWSER_DEPTH = 512  # past it a browser puts what it opens beside the current node

# ---------------------------------------------------------------- generator

WORDS = """alpha beacon cedar delta ember fjord granite harbor iris juniper kestrel lagoon meadow
nectar orchid pebble quartz raven saffron thistle umber velvet willow yarrow zephyr amber birch
coral dune falcon glacier heron indigo jasper lotus maple nimbus onyx prairie quill ridge summit
tundra""".split()

SPECIAL = {"address", "applet", "area", "article", "aside", "base", "basefont", "bgsound", "blockquote",
           "body", "br", "button", "caption", "center", "col", "colgroup", "dd", "details", "dir", "div",
           "dl", "dt", "embed", "fieldset", "figcaption", "figure", "footer", "form", "frame", "frameset",
           "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hgroup", "hr", "html", "iframe", "img",
           "input", "keygen", "li", "link", "listing", "main", "marquee", "menu", "meta", "nav", "noembed",
           "noframes", "noscript", "object", "ol", "p", "param", "plaintext", "pre", "script", "search",
           "section", "select", "source", "style", "summary", "table", "tbody", "td", "template",
           "textarea", "tfoot", "th", "thead", "title", "tr", "track", "ul", "wbr", "xmp"}
SCOPE_HTML = {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"}
SCOPE_FOREIGN = {("math", "mi"), ("math", "mo"), ("math", "mn"), ("math", "ms"), ("math", "mtext"),
                 ("math", "annotation-xml"), ("svg", "foreignObject"), ("svg", "desc"), ("svg", "title")}
MARKERS = {"td", "th", "caption", "template", "applet", "object", "marquee"}
CUSTOM = ["x-foo", "x-bar", "my-el"]
# Containers that may be left without their end tag, and the elements whose
# end tag then closes them (every one of these pops what is above it; the
# ones that end by "any other end tag" only past non-special elements).
PENDABLE = {"div", "section", "p", "span", *CUSTOM}
CLOSES_SPECIAL = {"div", "section", "p", "li", "td", "th", "caption", "template"}
CLOSES_PLAIN = CLOSES_SPECIAL | {"span", *CUSTOM}


class Frame:
    """An open element as the generator knows it."""
    __slots__ = ("tag", "ns", "ctx", "fmt", "in_list", "foster", "host", "template_open", "slots",
                 "shadow", "under_foreign", "unit")

    def __init__(self, tag, ns="html", ctx="flow", foster=False, under_foreign=False):
        self.tag, self.ns, self.ctx, self.foster, self.under_foreign = tag, ns, ctx, foster, under_foreign
        self.fmt = ns == "html" and tag in ("a", "b", "i", "nobr")
        self.in_list = self.fmt
        self.host = self.template_open = self.shadow = False
        self.slots = None
        self.unit = None  # how the frame closes when it ends a unit: "table", "caption", "ul", "select"

    def special(self):
        if self.ns == "html":
            return self.tag in SPECIAL
        return (self.ns, self.tag) in SCOPE_FOREIGN

    def scope_boundary(self, button=False):
        if self.ns == "html":
            return self.tag in SCOPE_HTML or (button and self.tag == "button")
        return (self.ns, self.tag) in SCOPE_FOREIGN


class PageWriter:
    """Writes one page and keeps the stack of open elements its markup gives."""

    def __init__(self, rng):
        self.rng = rng
        self.out = []
        self.stack = [Frame("html"), Frame("body")]
        self.max_met = 1  # the most open elements a start tag met
        self.n = {"link": 0, "heading": 0, "image": 0, "word": 0}

    # -- the stack
    def depth(self):
        return len(self.stack)

    def top(self):
        return self.stack[-1]

    def push(self, frame):
        if frame.fmt:
            # Three of one kind after the last marker are kept in the list of
            # active formatting elements, as the parser keeps them.
            same = []
            for f in reversed(self.stack):
                if f.ns == "html" and f.tag in MARKERS:
                    break
                if f.fmt and f.in_list and f.tag == frame.tag:
                    same.append(f)
            if len(same) >= 3:
                same[-1].in_list = False
        self.meet()
        self.stack.append(frame)
        return frame

    def meet(self, above=0):
        """Counts a start tag that comes with `above` more elements open
        than the stack holds (those of a leaf, opened and closed at once)."""
        self.max_met = max(self.max_met, len(self.stack) + above)

    def child(self, tag, ns="html", ctx="flow"):
        parent = self.top()
        foster = parent.foster
        if parent.ctx == "table":
            foster = True  # opened in a table outside of its cells: put before the table
        if tag in ("td", "th", "caption", "template"):
            foster = False
        if parent.ctx == "option" and ctx == "flow":
            ctx = "option"
        under = parent.ns != "html"
        return self.push(Frame(tag, ns, ctx, foster, under))

    def p_in_button_scope(self):
        for i in range(len(self.stack) - 1, -1, -1):
            f = self.stack[i]
            if f.ns == "html" and f.tag == "p":
                return i
            if f.scope_boundary(button=True):
                return None
        return None

    def may_close_p(self):
        """Whether a start tag that closes an open paragraph may come: the
        paragraph would pop formatting elements, which the parser reopens."""
        i = self.p_in_button_scope()
        return i is None or not any(f.fmt for f in self.stack[i + 1:])

    def close_p(self):
        i = self.p_in_button_scope()
        if i is not None:
            del self.stack[i:]

    def a_open(self):
        for f in reversed(self.stack):
            if f.ns == "html" and f.tag in MARKERS:
                return False
            if f.fmt and f.tag == "a":
                return True
        return False

    def nobr_in_scope(self):
        for f in reversed(self.stack):
            if f.ns == "html" and f.tag == "nobr":
                return True
            if f.scope_boundary():
                return False
        return False

    def select_open(self):
        return any(f.tag == "select" for f in self.stack)

    def short_lived(self):
        """Where the nearest select or template (not a shadow root) stands
        when it is a few levels down: the generator closes them soon, as an
        option takes no tables, lists or links, and nothing in a template's
        content is read."""
        for i in range(len(self.stack) - 1, max(1, len(self.stack) - 6), -1):
            f = self.stack[i]
            if f.ns == "html" and (f.tag == "select" or f.tag == "template" and not f.shadow):
                return i
        return None

    def shadow_host(self):
        """The host of the shadow tree the top element is in, if any."""
        for i in range(len(self.stack) - 1, 0, -1):
            f = self.stack[i]
            if f.ns == "html" and f.tag == "template":
                return self.stack[i - 1] if f.shadow else None
        return None

    # -- text
    def w(self, s):
        self.out.append(s)

    def words(self, lo=1, hi=4):
        ws = [self.rng.choice(WORDS) for _ in range(self.rng.randint(lo, hi))]
        if self.rng.random() < 0.03:
            ws.insert(1, "&amp;")
        self.n["word"] += 1
        ws.append("t%d" % self.n["word"])
        text = " ".join(ws)
        r = self.rng.random()
        if r < 0.3:
            text = " " + text
        elif r < 0.5:
            text += " "
        self.w(text)

    # -- leaves: nothing stays open
    def link(self):
        self.meet()
        self.n["link"] += 1
        k = self.n["link"]
        if self.rng.random() < 0.05:
            self.w('<a href="https://elsewhere.test/p%d.html">x%d</a>' % (k, k))
        else:
            self.w('<a href="/p%d.html">w%d</a>' % (k, k))

    def heading(self):
        self.close_p()
        self.meet()
        self.n["heading"] += 1
        k = self.rng.randint(1, 6)
        self.w("<h%d>heading %d</h%d>" % (k, self.n["heading"], k))

    def image(self):
        self.meet()
        self.n["image"] += 1
        self.w('<img src="/i%d.png">' % self.n["image"])

    def leaf(self):
        top, rng = self.top(), self.rng
        ctx = top.ctx
        if ctx == "svg":
            # An SVG a is no link of the page record's.
            rng.choice([self.words, self.words, self.comment])()
            return
        if ctx == "math":
            c = rng.random()
            if c < 0.6:
                self.words()
            elif c < 0.8:
                self.meet()
                self.w("<mi>"), self.words(), self.w("</mi>")
            else:
                self.comment()
            return
        if ctx == "option":
            (self.words if rng.random() < 0.8 else self.comment)()
            return
        if ctx == "table":
            c = rng.random()
            if c < 0.5:
                self.words()  # put before the table
            elif c < 0.8:
                # The row's body stays open.
                if top.tag == "table":
                    self.child("tbody", ctx="table")
                self.meet(1)
                self.w("<tr><td>"), self.words(), self.w("</td></tr>")
            else:
                self.comment()
            return
        choices = [(self.words, 4), (self.comment, 0.5), (self.br, 0.3)]
        if not self.a_open():
            choices.append((self.link, 2))
        if self.may_close_p():
            choices += [(self.heading, 1), (self.hr, 0.2)]
        choices.append((self.image, 1))
        if not top.foster and not self.select_open():
            choices.append((self.select_leaf, 0.3))
        if not self.a_open():
            choices.append((self.misnest_inline, 0.5))
        if self.p_in_button_scope() is None:
            choices.append((self.misnest_block, 0.3))
        if top.host and not top.template_open:
            choices.append((self.light_child_leaf, 2))
        if self.shadow_host() is not None:
            choices.append((self.slot_leaf, 1))
        fns, weights = zip(*choices)
        rng.choices(fns, weights)[0]()

    def comment(self):
        self.w("<!--c%d-->" % self.rng.randint(0, 99))

    def br(self):
        self.meet()
        self.w("<br>")

    def hr(self):
        self.close_p()
        self.meet()
        self.w("<hr>")

    def select_leaf(self):
        self.meet(1)
        self.w("<select>")
        for _ in range(self.rng.randint(1, 3)):
            self.w("<option>"), self.words(1, 2), self.w("</option>")
        self.w("</select>")

    def misnest_inline(self):
        # The parser closes the inner one with the outer one and opens a copy
        # of it for the text that follows.
        outer, inner = self.rng.sample(["b", "i", "nobr"] if not self.nobr_in_scope() else ["b", "i"], 2)
        self.meet(1)
        self.w("<%s>" % outer), self.words(1, 2), self.w("<%s>" % inner), self.words(1, 2)
        self.w("</%s>" % outer), self.words(1, 2), self.w("</%s>" % inner)

    def misnest_block(self):
        # The parser moves the div out of the formatting element and puts a
        # copy of that inside the div.
        f = self.rng.choice(["b", "i"])
        self.meet(1)
        self.w("<%s>" % f), self.words(1, 2), self.w("<div>"), self.words(1, 2)
        self.w("</%s>" % f), self.words(1, 2), self.w("</div>")

    def light_child_leaf(self):
        top = self.top()
        name = self.rng.choice(top.slots + ["nowhere"]) if top.slots else None
        if name is not None and self.rng.random() < 0.7:
            self.meet()
            self.w('<span slot="%s">' % name) if name else self.w("<span>")
            self.words(1, 2), self.w("</span>")
        else:
            self.words()

    def slot_leaf(self):
        host = self.shadow_host()
        name = "s%d" % self.rng.randint(0, 3) if self.rng.random() < 0.7 else ""
        host.slots.append(name)
        self.meet()
        self.w('<slot name="%s">' % name if name else "<slot>")
        if self.rng.random() < 0.6:
            self.words(1, 2)
        self.w("</slot>")

    # -- units that stay open
    def open_options(self, room):
        """The units that may open here, with their weights and how many
        open elements each adds."""
        top = self.top()
        ctx = top.ctx
        if ctx == "svg":
            return [("g", 3, 1), ("foreignObject", 2, 1)]
        if ctx == "math":
            return [("mrow", 2, 1), ("mi", 2, 1), ("annotation-xml", 2, 1)]
        if ctx == "option":
            return [("span", 2, 1), ("x-foo", 1, 1), ("b", 1, 1), ("i", 1, 1)]
        if ctx == "table":
            opts = [("cell", 4, 3 if top.tag == "table" else 2), ("th", 1, 3 if top.tag == "table" else 2),
                    ("foster", 2, 1)]
            if top.tag == "table":
                opts.append(("caption", 1, 1))
            return [o for o in opts if o[2] <= room] or [("foster", 1, 1)]
        close_p = self.may_close_p()
        opts = [("span", 3, 1), ("x-foo", 1, 1), ("x-bar", 0.5, 1), ("my-el", 0.5, 1),
                ("b", 1.5, 1), ("i", 1.5, 1), ("svg", 0.3, 1), ("math", 0.3, 1), ("template", 0.3, 1),
                ("host", 0.6, 2)]
        if close_p:
            opts += [("div", 3, 1), ("section", 1, 1), ("p", 1, 1), ("ul", 1, 2)]
            if not top.foster:
                opts.append(("table", 0.7, 1))
        if not self.a_open():
            opts.append(("a", 0.5, 1))
        if not self.nobr_in_scope():
            opts.append(("nobr", 0.5, 1))
        if not top.foster and not self.select_open():
            opts.append(("select", 0.2, 2))
        if self.shadow_host() is not None:
            opts.append(("slot", 1, 1))
        return [o for o in opts if o[2] <= room] or [("span", 1, 1)]

    def open_one(self, room):
        opts = self.open_options(room)
        kind = self.rng.choices([o[0] for o in opts], [o[1] for o in opts])[0]
        top, rng = self.top(), self.rng
        attrs = ""
        if top.host and not top.template_open and top.slots and rng.random() < 0.5:
            attrs = ' slot="%s"' % rng.choice(top.slots + ["nowhere"])
        if kind in ("g", "mrow"):
            self.w("<%s>" % kind)
            self.child(kind, top.ns, top.ctx)
        elif kind == "foreignObject":
            self.w("<foreignObject>")
            self.child(kind, "svg", "flow")
        elif kind == "mi":
            self.w("<mi>")
            self.child(kind, "math", "flow")
        elif kind == "annotation-xml":
            self.w('<annotation-xml encoding="text/html">')
            self.child(kind, "math", "flow")
        elif kind == "svg":
            self.w("<svg>")
            self.child("svg", "svg", "svg")
        elif kind == "math":
            self.w("<math>")
            self.child("math", "math", "math")
        elif kind in ("cell", "th"):
            cell = "td" if kind == "cell" else "th"
            if top.tag == "table":
                self.w(rng.choice(["<tr><%s>", "<tbody><tr><%s>"]) % cell)
                self.child("tbody", ctx="table")
            else:
                self.w("<tr><%s>" % cell)
            self.child("tr", ctx="table")
            self.child(cell).unit = "table"
        elif kind == "caption":
            self.w("<caption>")
            self.child("caption").unit = "caption"
        elif kind == "foster":
            tag = rng.choice(["span", "div", "b", "x-foo", "section"])
            self.w("<%s>" % tag)
            self.child(tag)
        elif kind == "table":
            self.close_p()
            self.w("<table>")
            self.child("table", ctx="table")
        elif kind == "ul":
            self.close_p()
            self.w("<ul%s><li>" % attrs)
            self.child("ul")
            self.child("li").unit = "ul"
        elif kind == "select":
            self.w("<select%s><option>" % attrs)
            self.child("select", ctx="option")
            self.child("option", ctx="option").unit = "select"
        elif kind == "template":
            self.w("<template%s>" % attrs)
            self.child("template")
        elif kind == "host":
            tag = rng.choice(["div", "div", "section", "x-foo", "span"])
            if tag in ("div", "section"):
                if self.may_close_p():
                    self.close_p()
                else:
                    tag = "x-foo"
            self.w("<%s%s>" % (tag, attrs))
            host = self.child(tag)
            host.host = host.template_open = True
            host.slots = []
            if rng.random() < 0.15:
                self.words(1, 1)
            self.w('<template shadowrootmode="%s">' % rng.choice(["open", "closed"]))
            self.child("template").shadow = True
        elif kind == "slot":
            # Named so that no light child goes to it: a slot that takes
            # some shows none of its own content, where the page goes on.
            self.w('<slot name="f%d">' % rng.randint(0, 2))
            self.child("slot")
        else:
            if kind in ("div", "section", "p"):
                self.close_p()
            self.w("<%s%s>" % (kind, attrs))
            self.child(kind)

    # -- end tags
    def may_pend(self, e, below, pending):
        """Whether e may be left open for the end tag of `below` to close."""
        if e.ns != "html" or e.tag not in PENDABLE or e.fmt or (e.host and e.template_open):
            return False
        if below.ns != "html" or below.unit in ("select",) or below.tag in pending or below.tag == e.tag:
            return False
        return below.tag in (CLOSES_SPECIAL if e.special() else CLOSES_PLAIN)

    def close_some(self, count, floor=2):
        """Ends `count` open elements from the top (never html and body),
        some by the end tag of one below them, some by misnested end tags,
        with text after some end tags."""
        pending = set()
        rng = self.rng
        while count > 0 and len(self.stack) > floor:
            e = self.stack[-1]
            below = self.stack[-2]
            if e.unit == "table":
                self.w(rng.choice(["</%s></tr></table>", "</%s></table>", "</table>",
                                   "</%s><td>w</td></tr></table>"]).replace("%s", e.tag))
                while self.stack.pop().tag != "table":
                    pass
            elif e.unit == "caption":
                self.w(rng.choice(["</caption></table>", "</table>"]))
                del self.stack[-2:]
            elif e.unit == "ul":
                self.w(rng.choice(["</li></ul>", "</li><li>w</li></ul>"]))
                del self.stack[-2:]
            elif e.unit == "select":
                self.w("</option></select>")
                del self.stack[-2:]
            elif len(self.stack) > floor + 1 and rng.random() < 0.25 and self.may_pend(e, below, pending):
                # Left open: the next end tag, which closes it, is the one
                # of the element below, so that element ends too.
                pending.add(e.tag)
                self.stack.pop()
                continue
            elif (e.fmt and below.fmt and e.in_list and below.tag != e.tag and len(self.stack) > floor + 1
                  and rng.random() < 0.3):
                # Misnested: the outer one's end tag first, then text in a
                # copy of the inner one, then the inner one's end tag.
                self.w("</%s>" % below.tag), self.words(1, 1), self.w("</%s>" % e.tag)
                del self.stack[-2:]
                count -= 1
            elif (e.ns == "html" and e.tag == "div" and below.fmt and below.in_list and not pending
                  and len(self.stack) > floor + 1 and rng.random() < 0.3):
                # The div leaves the formatting element, which it then holds.
                self.w("</%s>" % below.tag), self.words(1, 1), self.w("</div>")
                del self.stack[-2:]
                count -= 1
            else:
                self.w("</%s>" % e.tag)
                self.stack.pop()
                if e.shadow:
                    below.template_open = False
            pending = set()
            count -= 1
            if rng.random() < 0.25:
                self.words(1, 3)  # text after an end tag

    def page(self, depth):
        rng = self.rng
        self.w("<!DOCTYPE html><html><head><title>deep page</title></head><body>")
        descents = rng.randint(1, 2)
        targets = [rng.randint(max(3, depth // 3), depth) for _ in range(descents - 1)] + [depth]
        rng.shuffle(targets)
        for target in targets:
            if len(self.stack) > target:
                self.close_some(len(self.stack) - target)
            while len(self.stack) < target:
                r = rng.random()
                short = self.short_lived()
                if short is not None and rng.random() < 0.3:
                    self.close_some(len(self.stack) - short)
                elif r < 0.72:
                    self.open_one(target - len(self.stack))
                elif r < 0.93:
                    self.leaf()
                else:
                    self.close_some(rng.randint(1, 3))
                if rng.random() < 0.15:
                    self.words(1, 2)
            self.leaf()
            self.close_some(rng.randint(1, max(1, target // 2)))
        if rng.random() < 0.6:
            self.close_some(len(self.stack))
            self.w("</body></html>")
        return "".join(self.out)


def make_page(seed, index, depth_range):
    rng = random.Random("%s:%d" % (seed, index))
    writer = PageWriter(rng)
    text = writer.page(rng.randint(*depth_range))
    return text, writer.max_met


# ---------------------------------------------------------------- Chromium

class Chromium:
    """Headless Chromium driven over the DevTools protocol on a pipe."""

    def __init__(self, binary="chromium", timeout=30):
        self.timeout = timeout
        self.profile = tempfile.mkdtemp(prefix="deep-pages-profile-")
        to_r, to_w = os.pipe()
        from_r, from_w = os.pipe()

        def fds():
            os.dup2(to_r, 3)
            os.dup2(from_w, 4)

        args = [binary, "--headless", "--remote-debugging-pipe", "--user-data-dir=" + self.profile,
                "--disable-gpu", "--no-first-run", "--disable-extensions", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.proc = subprocess.Popen(args, pass_fds=(3, 4), preexec_fn=fds, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_r)
        os.close(from_w)
        self.wfd, self.rfd = to_w, from_r
        self.buf = b""
        self.next_id = 0
        self.events = []
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.call("Page.enable", session=True)

    def read_message(self, deadline):
        while b"\0" not in self.buf:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.rfd], [], [], left)[0]:
                raise TimeoutError("Chromium did not answer")
            chunk = os.read(self.rfd, 1 << 20)
            if not chunk:
                raise EOFError("Chromium closed its pipe")
            self.buf += chunk
        msg, _, self.buf = self.buf.partition(b"\0")
        return json.loads(msg)

    def call(self, method, params=None, session=False):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = self.session
        data = json.dumps(msg).encode() + b"\0"
        while data:
            data = data[os.write(self.wfd, data):]
        deadline = time.monotonic() + self.timeout
        while True:
            reply = self.read_message(deadline)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"].get("message")))
                return reply.get("result", {})
            self.events.append(reply)

    def read(self, path):
        """Chromium's tree of the page at `path`, shadow roots included.

        The protocol fails on a reply nested more than about 120 nodes
        deep, so the tree comes in pieces of at most STEP levels."""
        self.events.clear()
        self.call("Page.navigate", {"url": "file://" + path}, session=True)
        deadline = time.monotonic() + self.timeout
        while not any(e.get("method") == "Page.loadEventFired" for e in self.events):
            self.events.append(self.read_message(deadline))
        self.events.clear()
        root = self.call("DOM.getDocument", {"depth": self.STEP, "pierce": True}, session=True)["root"]
        by_id = {}
        todo = [root]
        while todo:
            pending = []
            while todo:
                node = todo.pop()
                by_id[node["nodeId"]] = node
                kids = node.get("children")
                if kids is None and node.get("childNodeCount", 0) > 0:
                    pending.append(node)
                todo.extend(kids or [])
                todo.extend(node.get("shadowRoots", []))
                if "templateContent" in node:
                    todo.append(node["templateContent"])
            for node in pending:
                self.call("DOM.requestChildNodes", {"nodeId": node["nodeId"], "depth": self.STEP, "pierce": True},
                          session=True)
            for e in self.events:
                if e.get("method") == "DOM.setChildNodes":
                    by_id[e["params"]["parentId"]]["children"] = e["params"]["nodes"]
                    todo.extend(e["params"]["nodes"])
            self.events.clear()
        return tree_of(root)

    STEP = 100

    def close(self):
        try:
            self.proc.kill()
            self.proc.wait(timeout=10)
        finally:
            os.close(self.wfd)
            os.close(self.rfd)
            shutil.rmtree(self.profile, ignore_errors=True)


# ---------------------------------------------------------------- Chromium's tree

VOID = {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "img", "input",
        "keygen", "link", "meta", "param", "source", "track", "wbr"}
RAW_TEXT = {"script", "style", "xmp", "iframe", "noembed", "noframes", "noscript", "plaintext"}

class Node:
    __slots__ = ("kind", "name", "ns", "attrs", "children", "data", "root")

    def __init__(self, kind, name="", ns="html", attrs=None, data=""):
        self.kind, self.name, self.ns, self.attrs, self.data = kind, name, ns, attrs or [], data
        self.children = []
        self.root = None  # a host's shadow root, as the template that declares it

    def attr(self, name):
        for k, v in self.attrs:
            if k == name:
                return v
        return None


def tree_of(root):
    """Chromium's DOM as the protocol gives it, as Nodes: a shadow root is
    the template that declares it, its host's root."""
    def make(n):
        t = n["nodeType"]
        if t == 1:
            name = n["nodeName"]
            if n.get("isSVG"):
                ns = "svg"
            elif name != name.upper():
                ns = "math"
            else:
                ns, name = "html", n["localName"]
            a = n.get("attributes", [])
            node = Node("element", name, ns, list(zip(a[0::2], a[1::2])))
        elif t in (3, 4):
            node = Node("text", data=n["nodeValue"])
        elif t == 8:
            node = Node("comment", data=n["nodeValue"])
        elif t == 10:
            data = "<!DOCTYPE " + n["nodeName"]
            if n.get("publicId"):
                data += ' PUBLIC "%s"' % n["publicId"]
                if n.get("systemId"):
                    data += ' "%s"' % n["systemId"]
            elif n.get("systemId"):
                data += ' SYSTEM "%s"' % n["systemId"]
            node = Node("doctype", data=data + ">")
        elif t in (9, 11):
            node = Node("document")
        else:
            node = Node("comment", data="?")
        return node

    doc = make(root)
    todo = [(root, doc)]
    while todo:
        n, node = todo.pop()
        for r in n.get("shadowRoots", []):
            if r.get("shadowRootType") in ("open", "closed"):
                node.root = Node("element", "template", "html", [("shadowrootmode", r["shadowRootType"])])
                todo.append((r, node.root))
        source = n.get("templateContent", n)
        for c in source.get("children", []):
            child = make(c)
            node.children.append(child)
            todo.append((c, child))
    return doc


SVG_NAMES = {"svg", "g", "foreignObject"}
MATH_NAMES = {"math", "mi", "mrow", "annotation-xml"}


def read_serialization(text):
    """The tree of the program's serialization of a generated page, where
    every element but the void ones has its end tag. A serialization does
    not tell an element's namespace, nor does the parent's (past the nesting
    cap HTML elements stand in SVG and MathML ones), so the generator's
    SVG and MathML names are SVG and MathML elements, and the others HTML."""
    doc = Node("document")
    stack = [doc]
    i, n = 0, len(text)
    while i < n:
        if text.startswith("<!--", i):
            j = text.index("-->", i + 4)
            stack[-1].children.append(Node("comment", data=text[i + 4:j]))
            i = j + 3
        elif text.startswith("<!", i):
            j = text.index(">", i)
            stack[-1].children.append(Node("doctype", data=text[i:j + 1]))
            i = j + 1
        elif text.startswith("</", i):
            j = text.index(">", i)
            name = text[i + 2:j]
            if stack[-1].name != name:
                raise ValueError("</%s> closes <%s> at %d" % (name, stack[-1].name, i))
            stack.pop()
            i = j + 1
        elif text.startswith("<", i):
            j = i + 1
            while j < n and text[j] not in " >":
                j += 1
            name = text[i + 1:j]
            attrs = []
            while text[j] == " ":
                k = text.index('="', j)
                end = text.index('"', k + 2)
                attrs.append((text[j + 1:k], html.unescape(text[k + 2:end])))
                j = end + 1
            ns = "svg" if name in SVG_NAMES else "math" if name in MATH_NAMES else "html"
            el = Node("element", name, ns, attrs)
            stack[-1].children.append(el)
            i = j + 1
            if ns == "html" and name in VOID:
                continue
            stack.append(el)
            if ns == "html" and name in RAW_TEXT:
                end = text.index("</" + name + ">", i)
                el.children.append(Node("text", data=text[i:end]))
                i = end
        else:
            j = text.find("<", i)
            j = n if j < 0 else j
            stack[-1].children.append(Node("text", data=html.unescape(text[i:j])))
            i = j
    return doc


def tree_depth(doc):
    """The deepest element, html being 1, a template and its content one
    level each (as on the stack of open elements)."""
    best = 0
    todo = [(doc, 0)]
    while todo:
        node, d = todo.pop()
        if node.kind == "element":
            best = max(best, d)
            if node.root is not None:
                todo.append((node.root, d + 1))
        for c in node.children:
            todo.append((c, d + 1))
    return best


def escape(s, attribute):
    s = s.replace("&", "&amp;").replace("\u00a0", "&nbsp;")
    if attribute:
        return s.replace('"', "&quot;")
    return s.replace("<", "&lt;").replace(">", "&gt;")


MAX_COMPOSED_DEPTH = 2048


def composed_tree(doc):
    """The document as the program reads it: each shadow root's content in
    its host, each slot holding the light children assigned to it (the
    first slot of a name in tree order takes the host's element children of
    that slot name and, the unnamed one, its texts), then the light children
    that no shown slot took."""
    assigned = {}  # slot -> its light children

    def slots_of(root):
        found = {}
        todo = list(reversed(root.children))
        while todo:
            node = todo.pop()
            if node.kind != "element" or (node.ns == "html" and node.name == "template"):
                continue
            if node.ns == "html" and node.name == "slot":
                found.setdefault(node.attr("name") or "", node)
            todo.extend(reversed(node.children))
        return found

    def assign(host):
        slots = slots_of(host.root)
        for c in host.children:
            if c.kind == "element":
                name = c.attr("slot") or ""
            elif c.kind == "text":
                name = ""
            else:
                continue
            if name in slots:
                assigned.setdefault(id(slots[name]), []).append(c)

    todo = [doc]
    while todo:
        node = todo.pop()
        if node.root is not None:
            assign(node)
            todo.append(node.root)
        todo.extend(node.children)

    composed = Node("document")
    placed = set()
    # What is left to place, last first: (node, its new parent, depth), or
    # ("light", host, its new copy, depth): the host's light children that
    # no shown slot took, known once its shadow root's content is placed.
    work = [(c, composed, 1) for c in reversed(doc.children)]
    while work:
        item = work.pop()
        if item[0] == "light":
            _, host, copy, depth = item
            work.extend((c, copy, depth) for c in reversed(host.children) if id(c) not in placed)
            continue
        node, parent, depth = item
        placed.add(id(node))
        copy = Node(node.kind, node.name, node.ns, node.attrs, node.data)
        parent.children.append(copy)
        if node.kind != "element":
            continue
        if depth >= MAX_COMPOSED_DEPTH:
            raise ValueError("the composed tree nests deeper than the program keeps it")
        if node.root is not None:
            work.append(("light", node, copy, depth + 1))
            kids = node.root.children
        else:
            kids = assigned.get(id(node), node.children)
        work.extend((c, copy, depth + 1) for c in reversed(kids))
    return composed


def serialized(doc):
    """A tree as the program writes a document."""
    out = []
    work = [doc]
    while work:
        node = work.pop()
        if isinstance(node, str):
            out.append(node)
        elif node.kind == "text":
            out.append(escape(node.data, False))
        elif node.kind == "comment":
            out.append("<!--%s-->" % node.data)
        elif node.kind == "doctype":
            out.append(node.data)
        elif node.kind == "document":
            work.extend(reversed(node.children))
        else:
            out.append("<%s%s>" % (node.name, "".join(' %s="%s"' % (k, escape(v, True)) for k, v in node.attrs)))
            if is_void(node):
                continue
            if node.ns == "html" and node.name in RAW_TEXT:
                out.append("".join(c.data for c in node.children) + "</%s>" % node.name)
                continue
            work.append("</%s>" % node.name)
            work.extend(reversed(node.children))
    return "".join(out)


EXCLUDED = {"nav", "footer", "aside", "script", "style"}  # the page text's default exclusions
HEADINGS = {"h1", "h2", "h3", "h4", "h5", "h6"}


def record_html(doc):
    """A page that the page record reads as it reads the tree `doc` (a
    document as the program writes it, shadow roots composed): its texts,
    each a text of its own, in their order, in the headings, links and
    images that hold them, and nothing else. Template contents, which no
    record reads, are left out. It nests a few levels, so any parser builds
    it as written, where the tree itself nests past what a parser builds as
    written."""
    out = []
    after_text = False
    work = [doc]
    while work:
        node = work.pop()
        if isinstance(node, str):
            out.append(node)
            after_text = False
        elif node.kind == "text":
            if after_text:
                out.append("<!---->")  # keeps it a text of its own
            out.append(node.data if node.ns == "raw" else escape(node.data, False))
            after_text = True
        elif node.kind == "doctype":
            out.append(node.data)
        elif node.kind in ("document", "element"):
            name, html_el = node.name, node.kind == "element" and node.ns == "html"
            if html_el and name == "template":
                continue
            keep = []
            if html_el and name in ("html", "head", "body", "title", *HEADINGS, *EXCLUDED):
                keep = [(k, v) for k, v in node.attrs if k in ("class", "id")]
            elif html_el and name == "img" and node.attr("src") is not None:
                keep = [("src", node.attr("src"))]
            elif name == "a" and node.ns in ("html", "svg") and node.attr("href") is not None:
                keep = [("href", node.attr("href"))]
            elif node.attr("class") == "ads" or node.attr("id") == "comments":
                name, keep = "div", [(k, v) for k, v in node.attrs if k in ("class", "id")]
            elif node.kind == "element":
                work.extend(reversed(node.children))
                continue
            if node.kind == "element":
                out.append("<%s%s>" % (name, "".join(' %s="%s"' % (k, escape(v, True)) for k, v in keep)))
                after_text = False
                if not is_void(node):
                    work.append("</%s>" % name)
            raw = html_el and name in RAW_TEXT
            for c in reversed(node.children):
                if raw and c.kind == "text":
                    c.ns = "raw"
                work.append(c)
    return "".join(out)


def is_void(node):
    return node.kind == "element" and node.ns == "html" and node.name in VOID


# ---------------------------------------------------------------- the program's readings

LIST_FIELDS = {"headings", "additional_info", "internal_links", "external_links", "stylesheets", "scripts",
               "images"}
SCALAR_FIELDS = {"title", "description", "author", "og_title", "twitter_title", "words", "page_text",
                 "document_text", "html"}
COMPARED = ["headings", "internal_links", "external_links", "images", "words", "page_text", "document_text"]


def parse_dump(binary, folders):
    """parse_dump's readings of the pages below the folders, by path."""
    run = subprocess.run([binary, *folders], capture_output=True, text=True, check=True)
    pages, page, field = {}, None, None
    for line in run.stdout.removesuffix("\n").split("\n"):
        if line.startswith("== "):
            page = pages.setdefault(line[3:], {})
            field = None
            continue
        if page is None:
            continue
        if line.startswith("  ") and field in LIST_FIELDS:
            page[field].append(line[2:])
            continue
        name, sep, value = line.partition(":")
        if sep and name in LIST_FIELDS:
            page[name], field = [], name
        elif sep and name in SCALAR_FIELDS:
            page[name], field = value[1:], name
        elif field in SCALAR_FIELDS:  # a text that held a line break
            page[field] += "\n" + line
    return pages


def around(text, pos, width=70):
    s = text[max(0, pos - width):pos + width]
    return ("..." if pos > width else "") + s + ("..." if pos + width < len(text) else "")


def first_difference(a, b):
    n = min(len(a), len(b))
    i = 0
    while i < n and a[i] == b[i]:
        i += 1
    return i


PAGE_TEXT_LIMIT = 8000  # characters of the page text that the record keeps


def same_but_spaces(a, b):
    """Whether two page texts differ in white space alone; where one ends at
    the record's limit, the other may go on."""
    ja, jb = "".join(a.split()), "".join(b.split())
    if max(len(a), len(b)) < PAGE_TEXT_LIMIT - 10:
        return ja == jb
    n = min(len(ja), len(jb))
    return ja[:n] == jb[:n]


def compare_records(got, ref, spaces=True):
    """The kinds of difference between the program's reading of the page
    (got) and of Chromium's serialization (ref), and the first one shown."""
    kinds, first = [], None
    for field in COMPARED:
        a, b = got.get(field), ref.get(field)
        if not spaces and field in ("words", "page_text"):
            if field == "words" or same_but_spaces(a or "", b or ""):
                continue
        if a == b:
            continue
        if field == "words":
            continue  # follows the page text
        if field in ("page_text", "document_text"):
            # Texts that move may join others or come apart: their letters
            # tell moved text from lost text. The page text stops at a
            # limit, which moved text may cross.
            wa, wb = Counter("".join((a or "").split())), Counter("".join((b or "").split()))
            if wa == wb:
                kind = "in another order"
            elif field == "page_text" and max(len(a or ""), len(b or "")) >= PAGE_TEXT_LIMIT - 10:
                kind = "differs at its limit"
            elif wb - wa and wa - wb:
                kind = "changed"
            elif wb - wa:
                kind = "lost"
            else:
                kind = "added"
            kind = "%s %s" % (field.replace("_", " "), kind)
            kinds.append(kind)
            if first is None:
                i = first_difference(a, b)
                first = "%s at %d:\n      program:  %s\n      chromium: %s" % (kind, i, around(a, i), around(b, i))
            continue
        lost, extra = Counter(b) - Counter(a), Counter(a) - Counter(b)
        name = field.replace("_", " ")
        found = []
        if lost:
            found.append(("lost " + name, "lost: " + ", ".join(list(lost.elements())[:4])))
        if extra:
            found.append(("extra " + name, "extra: " + ", ".join(list(extra.elements())[:4])))
        if not found:
            i = first_difference(a, b)
            found.append((name + " in another order", "from item %d: program %s, chromium %s"
                           % (i, a[i:i + 3], b[i:i + 3])))
        for kind, detail in found:
            kinds.append(kind)
            if first is None:
                first = "%s: %s" % (kind, detail)
    return kinds, first


# ---------------------------------------------------------------- one worker

def check_pages(job):
    """Reads its share of the pages in a Chromium of its own and compares
    them; returns one result per page."""
    args, worker = job
    work = tempfile.mkdtemp(prefix="deep-pages-")
    try:
        return check_share(args, worker, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def check_share(args, worker, work):
    folders = {k: os.path.join(work, k) for k in ("page", "chromium", "own")}
    for f in folders.values():
        os.makedirs(f)
    results, composed = {}, {}
    browser = None
    for index in range(worker, args.count, args.jobs):
        page, depth = make_page(args.seed, index, args.depth_range)
        name = "p%05d.html" % index
        r = results[index] = {"index": index, "depth": depth, "status": "compared", "kinds": [],
                              "first": None, "tree": None, "tree_first": None, "chromium_depth": None}
        path = os.path.join(folders["page"], name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(page)
        try:
            browser = browser or Chromium(args.chromium)
            tree = browser.read(path)
            r["chromium_depth"] = tree_depth(tree)
            composed[index] = composed_tree(tree)
        except (TimeoutError, EOFError, RuntimeError, OSError, ValueError) as e:
            r["status"], r["first"] = "chromium failed", str(e)
            if browser is not None and not isinstance(e, ValueError):
                browser.close()
                browser = None
    if browser is not None:
        browser.close()

    # The program's reading of each page, then of the page records of its
    # tree and of Chromium's.
    got_all = parse_dump(args.parse_dump, [folders["page"]])
    for index in list(composed):
        name = "p%05d.html" % index
        got = got_all.get(os.path.join(folders["page"], name))
        try:
            if got is None:
                raise ValueError("parse_dump read nothing")
            own = read_serialization(got.get("html", ""))
            for folder, tree in (("chromium", composed[index]), ("own", own)):
                with open(os.path.join(folders[folder], name), "w", encoding="utf-8") as f:
                    f.write(record_html(tree))
        except ValueError as e:
            results[index]["status"], results[index]["first"] = "not read", str(e)
            del composed[index]
    readings = parse_dump(args.parse_dump, [folders["chromium"], folders["own"]])
    for index, tree in composed.items():
        chromium_html = serialized(tree)
        r = results[index]
        name = "p%05d.html" % index
        got = got_all[os.path.join(folders["page"], name)]
        ref = readings.get(os.path.join(folders["chromium"], name), {})
        own = readings.get(os.path.join(folders["own"], name), {})
        # The program's html joins the texts that stand side by side in its
        # tree, which its page text reads apart: the check of the record
        # page reads its texts without their white space.
        kinds, first = compare_records(got, own, spaces=False)
        if kinds:
            r["status"] = "record page misread"
            r["first"] = "the program's record of the page against that of its own tree: " + first
            continue
        r["kinds"], r["first"] = compare_records(got, ref)
        html_got = got.get("html", "")
        r["tree"] = html_got == chromium_html
        if not r["tree"]:
            i = first_difference(html_got, chromium_html)
            r["tree_first"] = "at %d:\n      program:  %s\n      chromium: %s" % (
                i, around(html_got, i), around(chromium_html, i))
        if args.keep and (r["kinds"] or r["tree"] is False):
            keep(args.keep, name, folders["page"], chromium_html, got, ref, r)
    return list(results.values())


def keep(folder, name, orig_dir, ser, got, ref, r):
    base = os.path.join(folder, name[:-5])
    shutil.copy(os.path.join(orig_dir, name), base + ".html")
    with open(base + ".chromium.html", "w", encoding="utf-8") as f:
        f.write(ser)
    with open(base + ".txt", "w", encoding="utf-8") as f:
        f.write("page %d: start tags met %d open elements at most; differences: %s\n"
                % (r["index"], r["depth"], ", ".join(r["kinds"] + (["tree"] if r["tree"] is False else []))))
        for title, reading in (("the program's reading of the page", got),
                               ("the program's reading of Chromium's serialization", ref)):
            f.write("\n== %s\n" % title)
            for field in COMPARED:
                value = reading.get(field)
                if isinstance(value, list):
                    f.write("%s: %d\n" % (field, len(value)))
                    f.writelines("  %s\n" % v for v in value)
                else:
                    f.write("%s: %s\n" % (field, value))
        if r["tree_first"]:
            f.write("\n== first difference of the trees (Chromium's in the program's form)\n%s\n" % r["tree_first"])


# ---------------------------------------------------------------- main

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--seed", default="1")
    ap.add_argument("--count", type=int, default=1000)
    ap.add_argument("--depth", default="1000-1100", help="range of the pages' maximum nesting, e.g. 400-1024")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build"),
                    help="build folder holding bench/parse_dump (default: this checkout's build)")
    ap.add_argument("--chromium", default="chromium")
    ap.add_argument("--keep", help="folder for the pages that differ and both readings of each")
    ap.add_argument("--show", type=int, default=20, help="differing pages listed (default 20)")
    args = ap.parse_args()
    lo, _, hi = args.depth.partition("-")
    args.depth_range = (int(lo), int(hi or lo))
    args.parse_dump = os.path.join(args.build, "bench", "parse_dump")
    if not os.access(args.parse_dump, os.X_OK):
        sys.exit("Error: no %s (cmake --build %s --target parse_dump)" % (args.parse_dump, args.build))
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)

    start = time.monotonic()
    jobs = max(1, min(args.jobs, args.count))
    args.jobs = jobs
    with ProcessPoolExecutor(jobs) as pool:
        results = sorted((r for share in pool.map(check_pages, [(args, w) for w in range(jobs)]) for r in share),
                         key=lambda r: r["index"])
    report(args, results, time.monotonic() - start)


def report(args, results, seconds):
    status = Counter(r["status"] for r in results)
    compared = [r for r in results if r["status"] == "compared"]
    differ = [r for r in compared if r["kinds"]]
    trees = [r for r in compared if r["tree"] is not None]
    tree_differ = [r for r in trees if not r["tree"]]
    print("%d pages (seed %s, depth %d-%d) in %.0f s" % (len(results), args.seed, *args.depth_range, seconds))
    for s, n in sorted(status.items()):
        if s != "compared":
            print("  left out, %s: %d" % (s, n))
    print("compared: %d" % len(compared))
    print("  records equal: %d, differ: %d" % (len(compared) - len(differ), len(differ)))
    for kind, n in Counter(k for r in differ for k in set(r["kinds"])).most_common():
        print("    %-32s %d pages" % (kind, n))
    print("  trees compared: %d, equal: %d, differ: %d" % (len(trees), len(trees) - len(tree_differ), len(tree_differ)))
    past = [r for r in trees if r["depth"] > CAP]
    print("    of them past %d open elements: %d, equal: %d, differ: %d"
          % (CAP, len(past), sum(1 for r in past if r["tree"]), sum(1 for r in past if not r["tree"])))
    shallow = [r for r in compared if r["depth"] < BROWSER_DEPTH and r["chromium_depth"] is not None]
    # Chromium's tree nests one deeper than the elements a start tag meets.
    over = [r for r in shallow if r["chromium_depth"] > r["depth"] + 1]
    if shallow:
        print("  generator's depth count checked on %d pages below %d: Chromium's tree deeper on %d"
              % (len(shallow), BROWSER_DEPTH, len(over)))
    shown = 0
    for r in results:
        if r["status"] == "compared" and not r["kinds"] and r["tree"] is not False:
            continue
        if shown == args.show:
            print("(%d more: --show N)" % (sum(1 for r in results if r["status"] != "compared" or r["kinds"]
                                               or r["tree"] is False) - shown))
            break
        shown += 1
        print("p%05d, start tags met %d open elements at most:" % (r["index"], r["depth"]))
        if r["status"] != "compared":
            print("  %s %s" % (r["status"], r["first"]))
            continue
        if r["kinds"]:
            print("  records: %s\n    %s" % (", ".join(sorted(set(r["kinds"]))), r["first"]))
        if r["tree"] is False:
            print("  tree %s" % r["tree_first"])


if __name__ == "__main__":
    main()
