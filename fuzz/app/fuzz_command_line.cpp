// Command lines from arbitrary bytes (arguments split at NUL): parsed and
// applied; a custom size must stay within the window limits and the
// debugger host must not contain the colon.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/shell/command_line_options.h"
#include "foundation/io/file_handle.h"
#include "foundation/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetLogLevel(-1);
  std::vector<std::string> arguments{"kesplayer"};
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current += char(data[i]);
    }
  }
  arguments.push_back(current);
  std::vector<const char*> vector;
  for (const std::string& argument : arguments) vector.push_back(argument.c_str());
  TCmdLineParser parser;
  if (!BuildCommandLineOptions(int32_t(vector.size()), vector.data(), parser)) __builtin_trap();
  TStartupSettings settings;
  TPlayerState state;
  ApplyCommandLineOptions(parser, settings, state);
  SetNetworkFiles(false);
  if (settings.resolutionMode == kResolutionCustom &&
      (settings.windowSize.x < 1 || settings.windowSize.y < 1 || settings.windowSize.x > 16384 ||
       settings.windowSize.y > 16384)) {
    __builtin_trap();
  }
  if (state.EditorHost.find(':') != std::string::npos) __builtin_trap();
  if (settings.logLevel < kLogError || settings.logLevel > kLogMax) __builtin_trap();
  return 0;
}
