#!/usr/bin/env python3
"""Checks that the folders of src/ include one another only downwards, never in a circle.

Every `#include "folder/..."` of a file under src/<from>/ is an edge from <from> to <folder>. An edge
fails when <folder> sits on a higher layer than <from>, or above the ceiling of <from>; edges within
one layer pass unless they close a circle. Folders missing from src/ are skipped; a folder of src/
missing from the table fails, so that a new folder gets its layer.

Usage: scripts/check-layers.py [--src DIR]    exit 0 when clean, 1 with the list of faults.
"""
import argparse
import os
import re
import sys

# folder -> layer. A folder may include its own layer and those below.
LAYERS = {
    "platform": 0,
    "foundation": 1,
    "net": 2,
    "protocol": 3,
    "ports": 4,  # interfaces and values the client's classes share, implemented above
    "storage": 5,
    "model": 6,  # the client: model and filetransfer, chat on the model, session on all of them
    "filetransfer": 6,
    "chat": 7,
    "session": 8,
    "cli": 9,
    "tools": 9,
    "server": 9,
    "ZpControls": 10,
    "ClientUtils": 10,
    "lists": 11,
    "app": 11,
    "gallery": 11,
}

# folder -> the highest layer it may include (its own folder aside), where lower than its own.
CEILINGS = {
    "server": LAYERS["protocol"],
    "tools": LAYERS["storage"],
    "cli": LAYERS["session"],
}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inl")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]*"')


def read_edges(src):
    """{(from, to): [(file, line number, include text)]} over every source file of src/."""
    edges = {}
    for root, _dirs, files in os.walk(src):
        rel = os.path.relpath(root, src)
        if rel == ".":
            continue
        origin = rel.split(os.sep)[0]
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(root, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m or m.group(1) == origin:
                        continue
                    target = m.group(1)
                    if target not in LAYERS and not os.path.isdir(os.path.join(src, target)):
                        continue  # a library's header, not one of ours
                    where = (os.path.relpath(path, os.path.dirname(src)), number, line.strip())
                    edges.setdefault((origin, target), []).append(where)
    return edges


def circles(edges):
    """The strongly connected groups of more than one folder (Tarjan), each sorted."""
    graph = {}
    for a, b in edges:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return sorted(groups)


def check(src):
    """The list of fault texts for the tree at src."""
    faults = []
    folders = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    for d in folders:
        if d not in LAYERS:
            faults.append(f"folder {d}/ has no layer: add it to LAYERS in {os.path.basename(__file__)}")
    edges = read_edges(src)
    for (a, b), sites in sorted(edges.items()):
        if a not in LAYERS or b not in LAYERS:
            continue
        limit = min(LAYERS[a], CEILINGS.get(a, LAYERS[a]))
        if LAYERS[b] > limit:
            faults.append(f"{a} (layer {LAYERS[a]}) includes {b} (layer {LAYERS[b]}), above its limit {limit}:")
            faults.extend(f"    {file}:{line}: {text}" for file, line, text in sites)
    for group in circles(edges):
        faults.append("circle between " + ", ".join(group) + ":")
        members = set(group)
        for (a, b), sites in sorted(edges.items()):
            if a in members and b in members:
                file, line, text = sites[0]
                more = f" (+{len(sites) - 1} more)" if len(sites) > 1 else ""
                up = " [upward]" if LAYERS.get(b, -1) > LAYERS.get(a, -1) else ""
                faults.append(f"    {a} -> {b}{up}: {file}:{line}: {text}{more}")
    return faults


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--src", default=os.path.join(here, "..", "src"), help="the source tree to check")
    args = parser.parse_args()
    src = os.path.normpath(args.src)
    if not os.path.isdir(src):
        print(f"check-layers: no such folder {src}", file=sys.stderr)
        return 2
    faults = check(src)
    if faults:
        print("check-layers: includes that break the layers:")
        print("\n".join(faults))
        return 1
    print("check-layers: every include goes down a layer or stays within one, no circles")
    return 0


if __name__ == "__main__":
    sys.exit(main())
