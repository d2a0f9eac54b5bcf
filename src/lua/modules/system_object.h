#pragma once
// The scripts' `system` global and the `steam` and `galaxy` globals,
// registered by the graphics module's opener.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/values/geometry.h"
#include "lua/host/lua_api.h"

int RegisterSystemObjects(lua_State* L);

// What the system object reads of the machine; tests put their own texts
// and mode lists in place.
struct TSystemObjectSeams {
  // Display 0's modes in SDL's order, those of the 32-bit formats only.
  std::vector<TPoint> (*displayModes)();
  // The whole text of a file such as /proc/meminfo; "" when unreadable.
  std::string (*readText)(const char* path);
  std::string (*operatingSystem)();
};
TSystemObjectSeams& SystemObjectSeams();

// The facts of systemInfo from the texts of /proc/cpuinfo and
// /proc/meminfo: a field that is missing or unreadable stays empty or 0.
struct TMachineFacts {
  std::string cpuModel;
  int64_t cpuMHz = 0;
  int64_t ramKB = 0, ramFreeKB = 0, swapKB = 0, swapFreeKB = 0;
};
TMachineFacts ReadMachineFacts(const std::string& cpuinfo, const std::string& meminfo);
