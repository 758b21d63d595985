#!/usr/bin/env python3
"""The program's libraries include only the ones they build on, and no two
files include each other, however indirectly.

    python3 tests/style/include_graph.py SOURCE_DIR

A file's unit is its name without the extension (Unit1.h and Unit1.cpp are
one); an include names a unit by its file name, as the build's include paths
find it."""
import os
import re
import sys

# What each folder of app/ may include besides itself: the libraries below it.
MAY_USE = {
    "access": set(),
    "document": set(),
    "forms": set(),
    "editor": {"document", "forms"},
    "organiser": {"document", "forms"},
    "shell": {"access", "document", "forms", "editor", "organiser"},
}

def main(source):
    app = os.path.join(source, "app")
    folder_of = {}
    for folder in MAY_USE:
        for name in os.listdir(os.path.join(app, folder)):
            if name.endswith((".h", ".cpp")):
                folder_of[name] = folder
    failures = []
    uses = {}
    include = re.compile(r'\s*#\s*include\s+"([^"]+)"')
    for name, folder in sorted(folder_of.items()):
        unit = os.path.splitext(name)[0]
        with open(os.path.join(app, folder, name), encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                m = include.match(line)
                if not m or m.group(1) not in folder_of:
                    continue
                target = folder_of[m.group(1)]
                if target != folder and target not in MAY_USE[folder]:
                    failures.append(f"app/{folder}/{name}:{number}: includes {m.group(1)} of app/{target}/")
                other = os.path.splitext(m.group(1))[0]
                if other != unit:
                    uses.setdefault(unit, set()).add(other)
    # Circles among the units, by a depth-first walk.
    state = {}
    path = []

    def walk(unit):
        state[unit] = "open"
        path.append(unit)
        for other in sorted(uses.get(unit, ())):
            if state.get(other) == "open":
                failures.append("include circle: " + " -> ".join(path[path.index(other):] + [other]))
            elif other not in state:
                walk(other)
        path.pop()
        state[unit] = "done"

    for unit in sorted(uses):
        if unit not in state:
            walk(unit)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print(f"include graph: {len(folder_of)} files of app/, no include up or sideways, no circle")
    return 0

if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
