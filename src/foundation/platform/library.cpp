/*
 * Wraps the system loader behind names in the engine's string type, converted to UTF-8 for each
 * call. TLibrary keeps the handle from Load and passes it to the free GetSymbol, which answers
 * null for a null handle.
 */
#include "foundation/platform/library.h"

#include <dlfcn.h>

#include "foundation/log.h"

TModuleHandle LoadDynamicLibrary(const TString& name, int32_t flags) {
  std::string path = Utf8FromWide(name);
  // RTLD_NOLOAD yields a handle only for a resident module; a miss returns here, before the
  // warning.
  if (flags & kLibraryAlreadyLoaded) return dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle && LogLevel >= kLogWarning) {
    const char* why = dlerror();
    LogChecked(kLogWarning, u"couldn't load library %s: %s", name, why ? why : "");
  }
  return handle;
}

void* GetSymbol(TModuleHandle module, const TString& name) {
  if (!module) return nullptr;
  return dlsym(module, Utf8FromWide(name).c_str());
}

int UnloadLibrary(TModuleHandle module) { return module ? dlclose(module) : -1; }

TString MakeLibraryName(const TString& name) { return name + u".so"; }

bool TLibrary::Load(const TString& name, int32_t flags) {
  handle_ = LoadDynamicLibrary(name, flags);
  return handle_ != nullptr;
}

void* TLibrary::GetSymbol(const TString& name, bool* found) const {
  void* address = ::GetSymbol(handle_, name);
  if (found) *found = address != nullptr;
  return address;
}
