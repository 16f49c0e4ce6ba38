#!/usr/bin/python3 -IS
"""Checks that every #include of the program's sources runs downward.

    check_include_layers.py SOURCE_DIR

The folders of src/ are layers, top to bottom: main (the entry point and
the run sequence); output and input side by side (the writer and the
readers, which share only what lies below them); stream (standard output
and its one writer); text (pure formatting); base (what every other folder
uses).  A file may include the files of its own folder and of the layers
below it, never of one above nor of a sibling beside it; an include that
names no folder, or a folder that is not a layer, is refused too.  Each
breach is printed as FILE:LINE; the status is 1 when there is one.
"""
import pathlib
import re
import sys

# Top to bottom; the folders of one level are siblings.
LEVELS = (("main",), ("output", "input"), ("stream",), ("text",), ("base",))
LEVEL_OF = {folder: level for level, folders in enumerate(LEVELS) for folder in folders}
LAYERS = tuple(LEVEL_OF)
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]*)"')
SOURCE_ENDINGS = (".cpp", ".hpp")


def breaches(source, relative):
    """The breaches of the file at SOURCE (RELATIVE to src/), and how many
    includes it has."""
    found, includes = [], 0
    layer = relative.parts[0]
    if layer not in LAYERS:
        return [f"src/{relative}: its folder is not one of the layers {', '.join(LAYERS)}"], 0
    for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), start=1):
        match = INCLUDE.match(line)
        if not match:
            continue
        includes += 1
        included = match.group(1)
        folder = included.split("/", 1)[0] if "/" in included else None
        if folder not in LAYERS:
            found.append(f"src/{relative}:{number}: includes {included}, which names no layer's folder")
        elif LEVEL_OF[folder] < LEVEL_OF[layer]:
            found.append(f"src/{relative}:{number}: {layer}/ includes {included}, a layer above it")
        elif LEVEL_OF[folder] == LEVEL_OF[layer] and folder != layer:
            found.append(f"src/{relative}:{number}: {layer}/ includes {included}, a sibling beside it")
    return found, includes


def main():
    """Checks the tree named by the first argument; the exit status."""
    src = pathlib.Path(sys.argv[1]) / "src"
    found, includes = [], 0
    for source in sorted(src.rglob("*")):
        if source.suffix not in SOURCE_ENDINGS:
            continue
        file_breaches, file_includes = breaches(source, source.relative_to(src))
        found += file_breaches
        includes += file_includes
    if includes == 0:
        found.append(f"no #include read below {src}: wrong source folder?")
    for breach in found:
        print(breach)
    if not found:
        print(f"{includes} includes, all downward: {' > '.join(' | '.join(level) for level in LEVELS)}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
