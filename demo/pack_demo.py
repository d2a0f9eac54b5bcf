#!/usr/bin/env python3
"""Builds the demo game in OUT_DIR: the pictures, the font, the bare project
(OUT_DIR/demo.xod, which plays as it is) and the packed game OUT_DIR/demo.kes.

usage: pack_demo.py KESTOOL OUT_DIR [FONT [TEST_MODELS]]

The game's Tavro scripts (demo/*.tav) are compiled by `kestool tavro` into
the code texts of its script blocks: a block whose code reads
"tavro:NAME.tav" gets the compiled text of that source. A compile error
fails the pack with the source's line and column.

In the packed game every file is an entry of the container, numbered in the
order given to kestool, which names each one in the packed project by the
qualified name of its entry ("scenes\\shore.png#k#-01#00000#"). The project
itself is the last entry, where the player looks for it. FONT defaults to
Debian's DejaVu Sans (fonts-dejavu-core).

One 3D model comes from Debian's assimp-testmodels (BSD-licensed, as
assimp is), copied from the installed package when the game is packed and
never kept in the source tree; TEST_MODELS is the package's folder
(/usr/share/assimp/models).

A container has no files beside an entry: kestool packs a skeleton (a
".json" ObjectModel with its ".atlas" beside it) as one entry of the JSON,
a byte 1 and the atlas, whose pages this script adds as entries after the
files the project names. A voice with a ".tsv" of mouth-shape cues beside
it is packed with them (the entry flag 64).
"""
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
DEFAULT_TEST_MODELS = "/usr/share/assimp/models"
# The game's file for each model of the package, and its place there.
TEST_MODELS = {"models/rock.3ds": "3DS/fels.3ds"}
# Attributes of the project that name a file of the game.
PATH_ATTRIBUTE = re.compile(
    r'\b(path|FontTrueTypeFontPath|ObjectModel|OutfitModel|SceneBackgroundMusic|ActionPartPath)="([^"]*)"')
# A picture named inside a particle description (a Lua text, single quotes).
PARTICLE_PATH = re.compile(r"'kespath:([^']*)'")
# A script block's code that names a Tavro source of the demo's folder.
TAVRO_SOURCE = re.compile(r'BlockContainerCode="tavro:([A-Za-z0-9_]+\.tav)"')
# The project entry is stored in chunks, the form game data is read in.
PROJECT_FLAGS = 16
# An entry followed by its ".tsv" companion (the lip-sync cues of a voice).
WITH_CUES = 64


def asset_paths(project):
    """The files the project names, each once, in the order they first appear."""
    seen = []
    for match in list(PATH_ATTRIBUTE.finditer(project)) + list(PARTICLE_PATH.finditer(project)):
        path = match.group(match.lastindex)
        if path and path not in seen:
            seen.append(path)
    return seen


def atlas_pages(text):
    """The page picture names of an atlas text: the line after each blank
    line and the first line."""
    pages = []
    expect = True
    for line in text.splitlines():
        if not line.strip():
            expect = True
            continue
        if expect and ":" not in line:
            pages.append(line.strip())
        expect = False
    return pages


def compile_tavro(kestool, out, project):
    """The project with each named Tavro source compiled into its block."""
    def compiled(match):
        source = os.path.join(HERE, match.group(1))
        target = os.path.join(out, "scripts", match.group(1) + ".code")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if subprocess.run([kestool, "tavro", source, target]).returncode != 0:
            raise SystemExit("pack_demo: the Tavro source %s does not compile" % source)
        with open(target, encoding="ascii") as f:
            return 'BlockContainerCode="%s"' % f.read()
    return TAVRO_SOURCE.sub(compiled, project)


def main():
    if len(sys.argv) not in (3, 4, 5):
        sys.stderr.write(__doc__)
        return 2
    kestool, out = sys.argv[1], os.path.abspath(sys.argv[2])
    font = sys.argv[3] if len(sys.argv) >= 4 else DEFAULT_FONT
    test_models = sys.argv[4] if len(sys.argv) == 5 else DEFAULT_TEST_MODELS
    if not os.path.isfile(font):
        sys.stderr.write("pack_demo: no font at %s (install fonts-dejavu-core)\n" % font)
        return 1
    for source in TEST_MODELS.values():
        if not os.path.isfile(os.path.join(test_models, source)):
            sys.stderr.write("pack_demo: no model %s in %s (install assimp-testmodels)\n" % (source, test_models))
            return 1
    os.makedirs(out, exist_ok=True)
    subprocess.run([sys.executable, os.path.join(HERE, "make_assets.py"), out], check=True)
    for target, source in TEST_MODELS.items():
        os.makedirs(os.path.dirname(os.path.join(out, target)), exist_ok=True)
        shutil.copyfile(os.path.join(test_models, source), os.path.join(out, target))
    os.makedirs(os.path.join(out, "fonts"), exist_ok=True)
    shutil.copyfile(font, os.path.join(out, "fonts", "DejaVuSans.ttf"))

    with open(os.path.join(HERE, "demo.xod"), encoding="utf-8") as f:
        project = compile_tavro(kestool, out, f.read())
    with open(os.path.join(out, "demo.xod"), "w", encoding="utf-8") as f:
        f.write(project)

    paths = asset_paths(project)
    missing = [p for p in paths if not os.path.isfile(os.path.join(out, p))]
    if missing:
        sys.stderr.write("pack_demo: the project names files that were not made: %s\n" % ", ".join(missing))
        return 1
    # A skeleton's atlas pages are entries of their own, after the files
    # the project names.
    for p in list(paths):
        atlas = os.path.join(out, os.path.splitext(p)[0] + ".atlas")
        if p.endswith(".json") and os.path.isfile(atlas):
            with open(atlas, encoding="utf-8") as f:
                for page in atlas_pages(f.read()):
                    page_path = os.path.join(os.path.dirname(p), page).replace(os.sep, "/")
                    if page_path not in paths:
                        paths.append(page_path)
    # A voice with mouth-shape cues beside it carries them in its entry.
    files = [f + ":%d" % WITH_CUES if os.path.isfile(os.path.join(out, f + ".tsv")) else f for f in paths]

    target = os.path.join(out, "demo.kes")
    # kestool names each file in the packed project by its entry, a skeleton
    # in its container form.
    command = [kestool, "pack", target] + files + ["demo.xod:%d" % PROJECT_FLAGS]
    subprocess.run(command, check=True, cwd=out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
