#!/usr/bin/env python3
"""Finds names that two files of one test or benchmark program both define.

The test files of a folder are linked into one program, so a class, function
or variable that two of them define at namespace scope (outside an anonymous
namespace) is one name with two meanings: the linker refuses a plain function
defined twice, but keeps one copy of an inline member function or template
and drops the other, silently. This reads the link steps of a Ninja build
(build.ninja), lists the global symbols of each program's object files (nm)
and reports every symbol that two objects of one program define and whose
demangled name uses a name that no header declares (so it comes from a .cpp).

GoogleTest also refuses, at run time, a test suite whose tests two files
define with different fixture classes (two fixtures of one name, each in
its own anonymous namespace, or TEST in one file and TEST_F in another); the
sources are checked for that too.

Usage: check-test-clashes.py BUILD_DIR [SOURCE_DIR]. Exits 1 on a clash.
"""
import os
import re
import subprocess
import sys
from collections import defaultdict

build = os.path.abspath(sys.argv[1])
root = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), ".."))
ident = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
# Words of the demangler and of the compiler's own symbols.
noise = {"parm", "DW", "ref", "thunk", "non", "virtual", "lambda", "anonymous", "namespace", "decltype", "guard",
         "variable", "for", "typeinfo", "name", "vtable", "construction", "covariant", "return", "__va_list_tag",
         "__gxx_personality_v0", "_Complex", "const", "unsigned", "long", "char", "int", "short", "signed", "bool",
         "float", "double", "void", "operator", "__int128", "wchar_t", "char8_t", "char16_t", "char32_t", "auto"}


def header_names():
    names = set()
    # (The build folder holds generated headers, such as a parser's.)
    dirs = [os.path.join(root, d) for d in ("src", "tests", "bench", "fuzz")] + [build] + ["/usr/include/c++", "/usr/include/gtest",
            "/usr/include/gmock", "/usr/include/benchmark", "/usr/include/box2d", "/usr/include/rapidxml",
            "/usr/include/rapidjson"]
    # And the include folders of the build's compile commands (libraries such as the ANTLR runtime).
    with open(os.path.join(build, "build.ninja")) as f:
        for line in f:
            if line.lstrip().startswith("INCLUDES = "):
                dirs += [d for d in re.findall(r"(?:-I|-isystem )(\S+)", line) if d not in dirs and d != "/usr/include"]
    for top in dirs:
        for d, _, files in os.walk(top):
            for f in files:
                if f.endswith((".h", ".hpp", ".hxx")) or "/c++/" in d:
                    try:
                        with open(os.path.join(d, f), errors="replace") as h:
                            names.update(ident.findall(h.read()))
                    except OSError:
                        pass
    return names


def programs():
    """{program: [objects]} from the link steps of build.ninja."""
    result = {}
    link = re.compile(r"^build (\S+)[^:]*: CXX_EXECUTABLE_LINKER__\S+ (.*?)(?: \||$)")
    with open(os.path.join(build, "build.ninja")) as f:
        for line in f:
            m = link.match(line)
            if not m:
                continue
            out = m.group(1)
            if not re.search(r"(^|/)(tests|bench|fuzz)/", out):
                continue
            objs = [o for o in m.group(2).split() if o.endswith(".o") and "/support/" not in o]
            tests = [o for o in objs if re.search(r"/(test|bench|fuzz)_[^/]*\.cpp\.o$|_batches\.dir/Unity/unity_\d+_cxx\.cxx\.o$", o)]
            if len(tests) > 1:
                result[out] = tests
    return result


def symbols(obj):
    """{symbol: (kind, size)} of the global definitions in one object."""
    if not os.path.exists(os.path.join(build, obj)):
        return {}
    out = subprocess.run(["nm", "-P", "-S", "--defined-only", os.path.join(build, obj)], capture_output=True,
                         text=True, check=True).stdout
    result = {}
    for line in out.splitlines():
        f = line.split()
        if len(f) >= 2 and f[1] in "TDBRWVuGSi" and not f[0].startswith("DW.ref."):
            result[f[0]] = (f[1], f[3] if len(f) > 3 else "")
    return result


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True, check=True).stdout
    return out.splitlines()


def source_of(obj):
    """The source file of an object file of the build, or None."""
    m = re.match(r"(.*)/CMakeFiles/[^/]+\.dir/(.*)\.o$", obj)
    if not m:
        return None
    rel = "/".join(".." if part == "__" else part for part in m.group(2).split("/"))
    path = os.path.normpath(os.path.join(root, m.group(1), rel))
    return path if os.path.exists(path) else None


test_macro = re.compile(r"^\s*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\(\s*(\w+)\s*,", re.M)


def suite_clashes(program, objs):
    """Suites that two files of one program define with different fixtures."""
    uses = defaultdict(list)  # suite: [(file, macro, fixture defined in the file)]
    for obj in objs:
        src = source_of(obj)
        if src is None:
            continue
        with open(src, errors="replace") as f:
            text = f.read()
        for macro, suite in set(test_macro.findall(text)):
            local = re.search(r"\b(class|struct)\s+" + suite + r"\b[^;]*?\{", text) is not None
            uses[suite].append((os.path.basename(src), macro, local))
    found = 0
    for suite, where in sorted(uses.items()):
        if len({w[0] for w in where}) < 2:
            continue
        plain = {w[1] == "TEST" for w in where}
        if len(plain) > 1 or any(w[2] for w in where):
            found += 1
            print(f"{program}: test suite {suite} has fixtures of its own in "
                  f"{', '.join(sorted({w[0] for w in where}))}")
    return found


_words = {}


def used_words(objs):
    """The identifiers of each object's source file."""
    result = []
    for obj in objs:
        if obj not in _words:
            src = source_of(obj)
            _words[obj] = set()
            if src:
                with open(src, errors="replace") as f:
                    _words[obj] = set(ident.findall(f.read()))
        result.append(_words[obj])
    return result


# ThreadSanitizer adds to a function a landing pad that ends its record on an
# exception, where a callee may throw. Whether a callee may throw depends on
# what the unit has seen of it, so two bodies of one function from the same
# code differ in size there: the sizes tell nothing in that build.
def thread_sanitizer_build():
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            return any(line.strip() == "KES_TSAN:BOOL=ON" for line in f)
    except OSError:
        return False


compare_sizes = not thread_sanitizer_build()
known = header_names()
clashes = 0
checked = programs()
for program, objs in sorted(checked.items()):
    clashes += suite_clashes(program, objs)
    owners = defaultdict(list)
    for obj in objs:
        for name, (kind, size) in symbols(obj).items():
            owners[name].append((obj, kind, size))
    shared = [n for n, o in owners.items() if len(o) > 1]
    if not shared:
        continue
    for name, plain in zip(shared, demangle(shared)):
        # A name no header declares and one of the files uses is the files' own;
        # others come from a library's headers.
        own = [t for t in ident.findall(plain) if t not in known and t not in noise and not t.startswith("_Z")
               and any(t in words for words in used_words(o for o, _, _ in owners[name]))]
        strong = [o for o, k, _ in owners[name] if k in "TDBRGS"]
        # Two bodies of one inline function differ in size only when they
        # were compiled from different code.
        # (The standard library's templates vary with what inlines them.)
        sizes = {z for _, _, z in owners[name]}
        if re.search(r"\b(std|__gnu_cxx|testing)::", plain.split("(")[0]) or not compare_sizes:
            sizes = set()
        if own or len(strong) > 1 or len(sizes) > 1:
            clashes += 1
            where = ", ".join(os.path.basename(o).removesuffix(".cpp.o") for o, _, _ in owners[name])
            print(f"{program}: {plain}\n    defined in {where} (names from .cpp files: {' '.join(sorted(set(own)))})")
print(f"check-test-clashes: {len(checked)} programs of several files, {clashes} clash(es)")
sys.exit(1 if clashes else 0)
