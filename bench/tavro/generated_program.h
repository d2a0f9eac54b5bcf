#pragma once
// The generated program both Tavro front-end benchmarks read: methods of one
// shape (a declaration, an if with an else, a counting loop with a string
// interpolation, a return) until the text has kLines lines, and a Lua program
// of the same shape as the baseline.
#include <string>

namespace tavrobench {

constexpr int kLines = 5000;

inline int CountLines(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// Methods of one shape (a declaration, an if with an else, a counting loop
// with a string interpolation, a return) until the text has kLines lines.
inline std::string TavroSource() {
  std::string text = "class Generated {\n";
  for (int m = 0; CountLines(text) < kLines - 14; ++m) {
    const std::string n = std::to_string(m);
    text += "  int m" + n + "(int a, int b) {\n";
    text += "    int x = a + b * " + n + ";\n";
    text += "    if x > 3 && a != b {\n";
    text += "      f(x, \"v${x} of ${a}\");\n";
    text += "    } else {\n";
    text += "      y = g(x)[1].h;\n";
    text += "    }\n";
    text += "    for (var i = 0; i < x; i++) {\n";
    text += "      total += i % 7;\n";
    text += "    }\n";
    text += "    return x - 1;\n";
    text += "  }\n";
  }
  while (CountLines(text) < kLines - 1) text += "  // padding\n";
  return text + "}\n";
}

inline std::string LuaSource() {
  std::string text = "local Generated = {}\n";
  for (int m = 0; CountLines(text) < kLines - 14; ++m) {
    const std::string n = std::to_string(m);
    text += "function Generated.m" + n + "(a, b)\n";
    text += "  local x = a + b * " + n + "\n";
    text += "  if x > 3 and a ~= b then\n";
    text += "    f(x, \"v\" .. x .. \" of \" .. a)\n";
    text += "  else\n";
    text += "    y = g(x)[1].h\n";
    text += "  end\n";
    text += "  for i = 0, x - 1 do\n";
    text += "    total = total + i % 7\n";
    text += "  end\n";
    text += "  return x - 1\n";
    text += "end\n";
  }
  while (CountLines(text) < kLines - 1) text += "-- padding\n";
  return text + "return Generated\n";
}

}  // namespace tavrobench
