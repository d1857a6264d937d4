#!/usr/bin/env python3
"""Include graph of src/: layering and cycles.

Reads every #include "..." under src/ and reports
  - includes against the subsystem order
        platform < media < carving < scanners < ui < recovery, imaging, resume, settings < results < shell
    (a subsystem may include its own and earlier subsystems only; the core part of a subsystem
    never includes its widgets/ part; the program's main.cpp may include anything);
  - includes between two subsystems of the same rank (listed, not refused);
  - cycles between files of different classes. A class is a header with the sources that
    implement it: a .cpp belongs to the header of its own name, else to the header in its own
    folder that declares the class most of its definitions belong to (RawScan.cpp ->
    RawFileSys.h), else it stands alone.

Prints a summary and exits 1 when there is a layering fault or a cycle (with --layers-only, only
a layering fault fails).

    scripts/include-graph.py [--src DIR] [--dot FILE] [--layers-only]
"""

import argparse
import os
import re
import sys
from collections import defaultdict

RANK = {
    "platform": 0,
    "media": 1,
    "carving": 2,
    "scanners": 3,
    "ui": 4,
    "recovery": 5,
    "imaging": 5,
    "resume": 5,
    "settings": 5,
    "results": 6,
    "shell": 7,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
DECLARES = re.compile(r'^\s*(?:class|struct)\s+(\w+)\s*(?::[^;{]*)?\{', re.M)
DEFINES = re.compile(r'^[\w:<>,*& ]*?\b(\w+)::~?\w+\s*\(', re.M)


def source_files(src):
    for root, _, files in os.walk(src):
        for name in files:
            if name.endswith((".h", ".cpp")):
                yield os.path.relpath(os.path.join(root, name), src)


def resolve(src, including, target):
    """The src-relative path an include names, or None (generated and system headers)."""
    for base in (os.path.dirname(including), ""):
        candidate = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(os.path.join(src, candidate)):
            return candidate
    return None


def subsystem(path):
    parts = path.split(os.sep)
    return parts[0] if len(parts) > 1 else None  # None: src/main.cpp


def is_widgets(path):
    return "widgets" in path.split(os.sep)[:-1]


def strongly_connected(nodes, edges):
    """Tarjan's algorithm, iterative; returns the components with more than one node."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]
    for start in sorted(nodes):
        if start in index:
            continue
        work = [(start, iter(sorted(edges[start])))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--src", default=os.path.join(here, "..", "src"))
    parser.add_argument("--dot", help="also write the class graph in Graphviz form")
    parser.add_argument("--layers-only", action="store_true", help="report cycles without failing on them")
    args = parser.parse_args()
    src = os.path.abspath(args.src)

    files = sorted(source_files(src))
    includes, texts = {}, {}
    for path in files:
        with open(os.path.join(src, path), encoding="utf-8", errors="replace") as f:
            texts[path] = f.read()
        includes[path] = [r for r in (resolve(src, path, t) for t in INCLUDE.findall(texts[path])) if r]

    # Classes: each header, and the header that declares each class name.
    declared_in = {}
    for path in files:
        if path.endswith(".h"):
            for name in DECLARES.findall(texts[path]):
                declared_in.setdefault(name, path)
    owner = {}
    for path in files:
        stem = os.path.splitext(path)[0]
        if path.endswith(".h") or os.path.isfile(os.path.join(src, stem + ".h")):
            owner[path] = stem
            continue
        tally = defaultdict(int)
        for name in DEFINES.findall(texts[path]):
            header = declared_in.get(name)
            if header and header in includes[path] and os.path.dirname(header) == os.path.dirname(path):
                tally[header] += 1
        owner[path] = os.path.splitext(max(tally, key=tally.get))[0] if tally else stem

    faults, siblings = [], []
    edges = defaultdict(set)
    for path in files:
        for target in includes[path]:
            a, b = owner[path], owner[target]
            if a != b:
                edges[a].add(b)
            sa, sb = subsystem(path), subsystem(target)
            if sa is None or sb is None or sa not in RANK or sb not in RANK:
                continue
            if RANK[sb] > RANK[sa]:
                faults.append(f"{path} includes {target} ({sb} comes after {sa})")
            elif sa != sb and RANK[sb] == RANK[sa]:
                siblings.append(f"{path} includes {target} ({sa} and {sb} are of one rank)")
            elif sa == sb and is_widgets(target) and not is_widgets(path):
                faults.append(f"{path} includes {target} (the core of {sa} includes its widgets)")

    nodes = set(owner.values())
    cycles = strongly_connected(nodes, edges)

    counts = defaultdict(int)
    for path in files:
        counts[subsystem(path) or "(program)"] += 1
    order = sorted(counts, key=lambda s: (RANK.get(s, 9), s))
    print(f"{len(files)} files, {len(nodes)} classes, "
          f"{sum(len(v) for v in edges.values())} class-to-class includes")
    print("files per subsystem: " + ", ".join(f"{s} {counts[s]}" for s in order))
    print(f"includes against the subsystem order: {len(faults)}")
    for line in faults:
        print("  " + line)
    print(f"includes between subsystems of one rank: {len(siblings)}")
    for line in siblings:
        print("  " + line)
    print(f"cycles between classes: {len(cycles)}")
    for component in cycles:
        print("  " + " <-> ".join(component))

    if args.dot:
        with open(args.dot, "w", encoding="utf-8") as out:
            out.write("digraph includes {\n  rankdir=LR;\n")
            for a in sorted(edges):
                for b in sorted(edges[a]):
                    out.write(f'  "{a}" -> "{b}";\n')
            out.write("}\n")

    return 1 if faults or (cycles and not args.layers_only) else 0


if __name__ == "__main__":
    sys.exit(main())
