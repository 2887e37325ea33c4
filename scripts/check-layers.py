#!/usr/bin/env python3
"""Checks that every include in src/ points down the floors of the program, or stays on
its own floor. From the bottom:

  base      error values, text rules, the formatter: no system calls
  platform  everything that differs between Windows and POSIX
  common    the services above the system layer: json, logger, exceptions, the
            command line, the protocol
  modules   config, setuplogs, compress, upload, model
  web       the dispatch and the upload command
  main      the program's entry

A file on one floor may include its own floor and those below, never one above. Test
code (files named *_test.cpp, and the test_support/ folders of common/ and platform/,
which only the test binary links) may include any floor, but production code never
includes test support.
Prints each include that breaks the rule and exits 1 if there is one.

    python3 scripts/check-layers.py [SRC]
"""

import os
import re
import sys

FLOORS = [
    ("base", ["base"]),
    ("platform", ["platform"]),
    ("common", ["common"]),
    ("modules", ["config", "setuplogs", "compress", "upload", "model"]),
    ("web", ["web"]),
    ("main", ["main"]),
]
TEST_SUPPORT = ("common/test_support/", "platform/test_support/")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def floor_of(path):
    """The floor number of a path relative to src/, or None when it is on no floor."""
    top = path.split("/", 1)[0]
    for number, (_, folders) in enumerate(FLOORS):
        if top in folders:
            return number
    return None


def is_test(path):
    return path.endswith("_test.cpp") or path.startswith(TEST_SUPPORT)


def problems(src):
    """Yields one line for each include under src that breaks the rule."""
    for folder, _, names in sorted(os.walk(src)):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp", ".inc", ".in")):
                continue
            path = os.path.relpath(os.path.join(folder, name), src).replace(os.sep, "/")
            here = floor_of(path)
            if here is None:
                yield f"{path}: on no floor (put it in one of: {', '.join(f for _, fs in FLOORS for f in fs)})"
                continue
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                text = f.read()
            for included in INCLUDE.findall(text):
                there = floor_of(included)
                if there is None or not os.path.exists(os.path.join(src, included)):
                    continue  # generated, or a name outside src/
                if is_test(path):
                    continue
                if included.startswith(TEST_SUPPORT):
                    yield f"{path}: includes {included}, which only tests may"
                elif there > here:
                    yield (f"{path}: includes {included}: {FLOORS[here][0]} may not include "
                           f"{FLOORS[there][0]}, a floor above it")


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    found = list(problems(os.path.normpath(src)))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) point up the floors", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
