#!/usr/bin/env python3
"""scripts/test-selection.py on a small project of its own, configured in a
fresh build folder and never built: the programs it prints for a selection
are those that hold the chosen tests, and nothing when the selection needs
the whole build.

usage: test_selection.py PATH/TO/test-selection.py
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SELECTION = None

PROJECT = r"""
cmake_minimum_required(VERSION 3.20)
project(selection CXX)
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)
set(rows "")
foreach(program alpha beta)
  add_executable(${program}_tests ${program}.cpp)
  target_link_libraries(${program}_tests GTest::gtest_main)
  gtest_discover_tests(${program}_tests)
  string(APPEND rows "$<TARGET_FILE:${program}_tests>\t${program}\t${CMAKE_CURRENT_SOURCE_DIR}/${program}.cpp\n")
endforeach()
add_executable(runner runner.cpp)
add_test(NAME named_run COMMAND runner --once)
add_test(NAME system_tool COMMAND ${CMAKE_COMMAND} -E true)
add_subdirectory(deeper)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/test-sources.txt CONTENT "${rows}")
"""

SOURCES = {
    "alpha.cpp": "#include <gtest/gtest.h>\nTEST(Alpha, One) {}\nTEST(Alpha, Two) {}\n",
    "beta.cpp": "#include <gtest/gtest.h>\nTEST(Beta, One) {}\n",
    "runner.cpp": "int main() { return 0; }\n",
    "deeper/CMakeLists.txt": "add_executable(deep_runner ../runner.cpp)\n"
    "add_test(NAME [=[deep run]=] COMMAND deep_runner)\n",
}


class FreshBuildFolder(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="kes-test-selection-")
        source = os.path.join(cls.root, "source")
        os.makedirs(os.path.join(source, "deeper"))
        with open(os.path.join(source, "CMakeLists.txt"), "w") as f:
            f.write(PROJECT)
        for name, text in SOURCES.items():
            with open(os.path.join(source, name), "w") as f:
                f.write(text)
        cls.build = os.path.join(cls.root, "build")
        configure = subprocess.run(["cmake", "-S", source, "-B", cls.build, "-G", "Ninja"], capture_output=True,
                                   text=True)
        if configure.returncode != 0:
            raise RuntimeError("the small project does not configure:\n" + configure.stdout + configure.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def select(self, *arguments):
        run = subprocess.run([sys.executable, SELECTION, self.build] + list(arguments), capture_output=True,
                             text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run.stdout.split()

    def test_each_selection_names_the_programs_of_its_tests(self):
        cases = [
            (["-R", r"Alpha\.One"], ["alpha_tests"]),
            (["-R", "Alpha"], ["alpha_tests"]),
            (["-L", "beta"], ["beta_tests"]),
            # Registered by name: the program comes from the build folder's own CTest files.
            (["-R", "named_run"], ["runner"]),
            (["-R", "deep run"], ["deeper/deep_runner"]),
            (["-R", r"Beta\.One|named_run"], ["beta_tests", "runner"]),
            # GoogleTest's stand-in for the tests of a program not built yet.
            (["-R", "alpha_tests_NOT_BUILT"], ["alpha_tests"]),
            # Needs the whole build: every test program, no test the sources
            # show, a tool of the system only, arguments ctest refuses.
            (["-R", "One"], []),
            (["-R", "NoSuchTest"], []),
            (["-R", "system_tool"], []),
            (["--no-such-option"], []),
        ]
        for arguments, programs in cases:
            with self.subTest(arguments=arguments):
                self.assertEqual(self.select(*arguments), programs)
        self.assertFalse(os.path.exists(os.path.join(self.build, "alpha_tests")), "nothing was to be built")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        sys.exit(2)
    SELECTION = os.path.abspath(sys.argv.pop())
    unittest.main(verbosity=2)
