// Writes the library text as the run time's source file:
//   tavrolib OUTPUT.cpp
#include <cstdio>
#include <fstream>
#include <string>

#include "library_tree.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tavrolib OUTPUT.cpp\n");
    return 2;
  }
  const std::string text = BuildLibraryText();
  if (text.empty()) {
    std::fprintf(stderr, "tavrolib: the library trees cannot be stored\n");
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << LibrarySource(text);
  out.close();
  if (!out) {
    std::fprintf(stderr, "tavrolib: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
