#pragma once
// Loads a stand-in store library for a test and hands out its control. The
// library stays loaded, so the client that loads the same file later drives
// the same stand-in.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "store/support/standin_control.h"

inline void* LoadStandIn(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(handle, nullptr) << path << ": " << dlerror();
  return handle;
}

// Reset to the defaults.
inline TSteamStandIn* SteamStandIn(const std::string& path) {
  void* handle = LoadStandIn(path);
  auto control = handle ? reinterpret_cast<TSteamStandInFn>(dlsym(handle, kSteamStandInControl)) : nullptr;
  return control ? control() : nullptr;
}

inline TGalaxyStandIn* GalaxyStandIn(const std::string& path) {
  void* handle = LoadStandIn(path);
  auto control = handle ? reinterpret_cast<TGalaxyStandInFn>(dlsym(handle, kGalaxyStandInControl)) : nullptr;
  return control ? control() : nullptr;
}

// Whether the file is loaded in this process (nothing is loaded by asking).
inline bool IsLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}
