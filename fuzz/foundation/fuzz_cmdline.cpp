// Arbitrary argument vectors (NUL-separated) through the command-line
// parser, and the same bytes as a command line and as a locale name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/platform/cmdline.h"
#include "foundation/platform/system.h"
#include "foundation/text/language.h"

namespace {
// Holds switches, options with a value and a plain parameter. The short names are repeated in the
// query loop below, so a change here belongs there too.
const TCmdLineEntry kTable[] = {
    {kCmdLineSwitch, "w", "window", "", 0, 0},      {kCmdLineOption, "r", "resolution", "", 0, 0},
    {kCmdLineOption, "s", "start", "", 1, 0},       {kCmdLineSwitch, "net", "net", "", 0, 0},
    {kCmdLineParameter, nullptr, "game", "", 0, 0}, {kCmdLineEnd, nullptr, nullptr, nullptr, 0, 0},
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> pieces;
  size_t start = 0;
  // Runs one past the last byte so that the final piece is stored too: "a", NUL, "b" gives two
  // pieces, and an empty input gives one empty piece.
  for (size_t i = 0; i <= bytes.size(); i++) {
    if (i == bytes.size() || bytes[i] == '\0') {
      pieces.push_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  }
  std::vector<const char*> argv = {"kesplayer"};
  // argv points into the strings of pieces, so pieces must not change or go away while the parser
  // is in use.
  for (const std::string& p : pieces) argv.push_back(p.c_str());
  TCmdLineParser parser(static_cast<int32_t>(argv.size()), argv.data());
  parser.AddOptions(kTable);
  parser.Parse();
  TString text;
  int32_t number;
  double real;
  // Every name is asked for as text, integer and real whatever its kind, and "-" is not in the
  // table at all.
  for (const char16_t* name : {u"w", u"r", u"s", u"net", u"-"}) {
    parser.HasOption(name);
    parser.GetOption(name, text);
    parser.GetOption(name, number);
    parser.GetOption(name, real);
  }
  parser.GetFirstParam();

  // Stops at the first NUL, as c_str() readers would; with none, find gives npos and the whole
  // input is taken.
  std::string line = bytes.substr(0, bytes.find('\0'));
  SplitCommandLine(WideFromUtf8(line.c_str()));
  FindLanguageByLocaleName(line.c_str());
  return 0;
}
