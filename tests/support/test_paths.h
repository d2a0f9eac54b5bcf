#pragma once
// Where tests, benchmarks and fuzz replays find their data and the build's own
// outputs. The folders live in one source the build generates, not in compile
// definitions, so every other unit compiles to the same bytes in any clone and
// the compiler cache can share it between clones.

namespace kestest {
// tests/data of the source tree.
const char* TestDataDir();
// The top of the build tree.
const char* BinaryDir();
// The GUI toolkit's own skin folder, src/gui/skin.
const char* GuiSkinDir();
}  // namespace kestest

#define KES_TEST_DATA_DIR (::kestest::TestDataDir())
#define KES_BINARY_DIR (::kestest::BinaryDir())
#define KES_GUI_SKIN_DIR (::kestest::GuiSkinDir())
