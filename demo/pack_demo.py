#!/usr/bin/env python3
"""Builds the demo game in OUT_DIR: the pictures, the font, the bare project
(OUT_DIR/demo.xod, which plays as it is) and the packed game OUT_DIR/demo.kes.

usage: pack_demo.py KESTOOL OUT_DIR [FONT]

In the packed game every file is an entry of the container, numbered in the
order given to kestool, and the project names each one by the qualified name
that packing assigns ("scenes\\shore.png#k#-01#00000#"). The project itself
is the last entry, where the player looks for it. FONT defaults to Debian's
DejaVu Sans (fonts-dejavu-core).
"""
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
# Attributes of the project that name a file of the game.
PATH_ATTRIBUTE = re.compile(r'\b(path|FontTrueTypeFontPath)="([^"]*)"')
# Files that the game's Lua scripts name.
SCRIPT_PATH = re.compile(r"kespath:([A-Za-z0-9_./-]+)")
# The project entry is stored in chunks, the form game data is read in.
PROJECT_FLAGS = 16


def asset_paths(project):
    """The files the project names, each once, in the order they first appear."""
    seen = []
    found = [m.group(2) for m in PATH_ATTRIBUTE.finditer(project)]
    found += [m.group(1) for m in SCRIPT_PATH.finditer(project)]
    for path in found:
        if path and path not in seen:
            seen.append(path)
    return seen


def qualified(path, index):
    return "%s#k#-01#%05d#" % (path.replace("/", "\\"), index)


def main():
    if len(sys.argv) not in (3, 4):
        sys.stderr.write(__doc__)
        return 2
    kestool, out = sys.argv[1], os.path.abspath(sys.argv[2])
    font = sys.argv[3] if len(sys.argv) == 4 else DEFAULT_FONT
    if not os.path.isfile(font):
        sys.stderr.write("pack_demo: no font at %s (install fonts-dejavu-core)\n" % font)
        return 1
    os.makedirs(out, exist_ok=True)
    subprocess.run([sys.executable, os.path.join(HERE, "make_assets.py"), out], check=True)
    os.makedirs(os.path.join(out, "fonts"), exist_ok=True)
    shutil.copyfile(font, os.path.join(out, "fonts", "DejaVuSans.ttf"))

    with open(os.path.join(HERE, "demo.xod"), encoding="utf-8") as f:
        project = f.read()
    with open(os.path.join(out, "demo.xod"), "w", encoding="utf-8") as f:
        f.write(project)

    paths = asset_paths(project)
    missing = [p for p in paths if not os.path.isfile(os.path.join(out, p))]
    if missing:
        sys.stderr.write("pack_demo: the project names files that were not made: %s\n" % ", ".join(missing))
        return 1
    names = {p: qualified(p, i) for i, p in enumerate(paths)}
    packed = PATH_ATTRIBUTE.sub(
        lambda m: '%s="%s"' % (m.group(1), names.get(m.group(2), m.group(2))), project)
    # In Lua text the qualified name keeps forward slashes (a backslash
    # would start an escape); the player turns them round.
    packed = SCRIPT_PATH.sub(
        lambda m: "kespath:" + names.get(m.group(1), m.group(1)).replace("\\", "/"), packed)
    os.makedirs(os.path.join(out, "packed"), exist_ok=True)
    packed_project = os.path.join("packed", "demo.xod")
    with open(os.path.join(out, packed_project), "w", encoding="utf-8") as f:
        f.write(packed)

    target = os.path.join(out, "demo.kes")
    command = [kestool, "pack", target] + paths + ["%s:%d" % (packed_project, PROJECT_FLAGS)]
    subprocess.run(command, check=True, cwd=out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
