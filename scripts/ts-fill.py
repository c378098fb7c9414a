#!/usr/bin/env python3
"""Fills unfinished German translations of translations/lumeno_de.ts.

Usage: scripts/ts-fill.py FILE.tsv   (lines: source TAB translation)
An unfinished message whose source is listed gets that translation; an
unfinished message that already carries a suggested translation (lupdate's
same-text heuristic) is marked finished when --accept is given.
"""
import re
import sys
from xml.sax.saxutils import escape

path = "translations/lumeno_de.ts"
args = [a for a in sys.argv[1:] if not a.startswith("--")]
accept = "--accept" in sys.argv
table = {}
for name in args:
    with open(name, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            src, tr = line.split("\t", 1)
            table[escape(src, {'"': "&quot;", "'": "&apos;"})] = escape(tr, {'"': "&quot;", "'": "&apos;"})

text = open(path, encoding="utf-8").read()
pattern = re.compile(r'(<source>((?:(?!</source>).)*)</source>\s*(?:<comment>(?:(?!</comment>).)*</comment>\s*)?)<translation type="unfinished">((?:(?!</translation>).)*)</translation>', re.S)
left = []

def fill(m):
    src, old = m.group(2), m.group(3)
    if src in table:
        return m.group(1) + "<translation>" + table[src] + "</translation>"
    if accept and old:
        return m.group(1) + "<translation>" + old + "</translation>"
    left.append(src)
    return m.group(0)

text = pattern.sub(fill, text)
open(path, "w", encoding="utf-8").write(text)
for s in left:
    print("unfinished:", s)
