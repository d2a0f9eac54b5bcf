#!/usr/bin/env python3
"""The programs that hold the tests a ctest selection picks, before they are built.

usage: test-selection.py BUILD_DIR [CTEST ARGUMENTS...]

Prints the file of each test program (relative to BUILD_DIR, as Ninja names
the target) that holds a test which `ctest ARGUMENTS` would run, one a line,
so that `scripts/test.sh -R NAME` builds only those programs and what they
depend on. Prints nothing when the selection needs the whole build: when it
picks every test program, when it picks none (a name the sources do not
show, which only a whole build can tell), or when ctest refuses the
arguments.

GoogleTest programs list their tests only once built, so the tests are also
read from their sources: each TEST, TEST_F, TEST_P, TYPED_TEST and
TYPED_TEST_P of a file (a parameterised suite under each prefix its
instantiations give it) becomes a test of the file's program, with the
program's label, in a CTest folder of its own (BUILD_DIR/test-selection),
where ctest itself applies the arguments (-R, -E, -L, -LE, -I ...). The tests
CTest already knows (those registered by name, and those of programs built
before) are asked of the build folder too, with the same arguments, so a
program built before is built again when it is out of date.

ctest names the chosen tests but leaves out the command of a program that is
not built yet, so each test's program comes from the configuration's own
lists: test-sources.txt for the tests of the sources, and the add_test lines
CMake wrote into the build folder's CTestTestfile.cmake files for the tests
registered by name. A chosen test whose program neither tells needs the whole
build.
"""
import json
import os
import re
import subprocess
import sys

test_macro = re.compile(r"^\s*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\(\s*(\w+)\s*,\s*(\w+)\s*\)", re.M)
instantiation = re.compile(r"INSTANTIATE_(?:TEST_SUITE_P|TYPED_TEST_SUITE_P)\(\s*(\w+)\s*,\s*(\w+)\s*,", re.M)


def cmake_quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("$", "\\$").replace(";", "\\;") + '"'


def source_tests(rows):
    """[(name, program, label)] read from the test sources of each program."""
    texts = {}
    for program, _, source in rows:
        try:
            with open(source, errors="replace") as f:
                texts.setdefault(program, []).append(f.read())
        except OSError:
            pass
    tests = []
    labels = {program: label for program, label, _ in rows}
    for program, sources in texts.items():
        prefixes = {}
        for text in sources:
            for prefix, suite in instantiation.findall(text):
                prefixes.setdefault(suite, []).append(prefix)
        for text in sources:
            for macro, suite, name in test_macro.findall(text):
                if macro == "TEST_P":
                    names = [f"{p}/{suite}.{name}" for p in prefixes.get(suite, [])] or [f"{suite}.{name}"]
                elif macro.startswith("TYPED_TEST"):
                    names = [f"{p}/{suite}/0.{name}" for p in prefixes.get(suite, [])] + [f"{suite}/0.{name}"]
                else:
                    names = [f"{suite}.{name}"]
                tests += [(n, program, labels[program]) for n in names]
    return tests


def selected_tests(folder, arguments):
    """[(name, first word of its command)] of each test ctest would run there, the command None where ctest
    leaves it out (a program not built yet); None when ctest fails."""
    run = subprocess.run(["ctest", "-N", "--show-only=json-v1"] + arguments, cwd=folder, capture_output=True,
                         text=True)
    if run.returncode != 0:
        return None
    try:
        listing = json.loads(run.stdout)
    except ValueError:
        return None
    return [(t.get("name"), t["command"][0] if t.get("command") else None) for t in listing.get("tests", [])]


cmake_escape = re.compile(r"\\(.)")
registered_test = re.compile(r'^add_test\(\s*(?:\[(=*)\[(.*?)\]\1\]|"((?:[^"\\]|\\.)*)"|([^\s()"]+))\s+'
                             r'"((?:[^"\\]|\\.)*)"', re.M)
subdirectory = re.compile(r'^subdirs\("((?:[^"\\]|\\.)*)"\)', re.M)


def registered_commands(build):
    """{name: first word of its command} of the tests the build folder registers by name, as CMake wrote them
    into its CTestTestfile.cmake files (which hold the command whether or not it is built yet)."""
    commands = {}
    folders = [build]
    while folders:
        folder = folders.pop()
        try:
            with open(os.path.join(folder, "CTestTestfile.cmake"), errors="replace") as f:
                text = f.read()
        except OSError:
            continue
        for m in registered_test.finditer(text):
            if m.group(2) is not None:
                name = m.group(2)
            elif m.group(3) is not None:
                name = cmake_escape.sub(r"\1", m.group(3))
            else:
                name = m.group(4)
            commands.setdefault(name, cmake_escape.sub(r"\1", m.group(5)))
        for m in subdirectory.finditer(text):
            sub = cmake_escape.sub(r"\1", m.group(1))
            folders.append(sub if os.path.isabs(sub) else os.path.join(folder, sub))
    return commands


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    arguments = sys.argv[2:]
    try:
        with open(os.path.join(build, "test-sources.txt")) as f:
            rows = [tuple(line.rstrip("\n").split("\t")) for line in f if line.count("\t") == 2]
    except OSError:
        return 0
    programs = {program for program, _, _ in rows}
    tests = source_tests(rows)
    programs_of = {}
    for name, program, _ in tests:
        programs_of.setdefault(name, set()).add(program)
    folder = os.path.join(build, "test-selection")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "CTestTestfile.cmake"), "w") as f:
        f.write("# Written by scripts/test-selection.py: the tests of the sources, never run.\n")
        for name, program, label in tests:
            f.write(f"add_test({cmake_quoted(name)} {cmake_quoted(program)})\n")
            f.write(f"set_tests_properties({cmake_quoted(name)} PROPERTIES LABELS {cmake_quoted(label)})\n")
    from_sources = selected_tests(folder, arguments)
    known = selected_tests(build, arguments) if os.path.exists(os.path.join(build, "CTestTestfile.cmake")) else []
    if from_sources is None or known is None:
        return 0
    chosen = set()
    for name, _ in from_sources:
        chosen.update(programs_of.get(name, ()))
    registered = registered_commands(build) if any(command is None for _, command in known) else {}
    by_file = {os.path.basename(program): program for program in programs}
    for name, command in known:
        if command is None:
            command = registered.get(name)
        if command is None and name and name.endswith("_NOT_BUILT"):
            # GoogleTest's stand-in for the tests of a program not built yet.
            command = by_file.get(name[: -len("_NOT_BUILT")])
        if command is None:
            return 0
        # A test registered by name runs a program of the build, or a tool of
        # the system, which needs nothing built.
        if os.path.isabs(command) and command.startswith(build + os.sep):
            chosen.add(command)
    if not chosen or programs <= chosen:
        return 0
    for path in sorted(chosen):
        print(os.path.relpath(path, build))
    return 0


if __name__ == "__main__":
    sys.exit(main())
