#pragma once
// Dynamic libraries through the system loader.
#include <cstdint>

#include "foundation/text/tstring.h"

using TModuleHandle = void*;

// Only a module that is already loaded; nothing is loaded.
constexpr int32_t kLibraryAlreadyLoaded = 0x40;

// Null on failure; a library that cannot be loaded logs one warning line.
TModuleHandle LoadDynamicLibrary(const TString& name, int32_t flags);
// Null when the module has no export of that name.
void* GetSymbol(TModuleHandle module, const TString& name);
// 0 on success, as the system loader answers.
int UnloadLibrary(TModuleHandle module);
// name + the platform's library suffix (".so").
TString MakeLibraryName(const TString& name);

// Destruction forgets the handle; the module stays loaded.
class TLibrary {
 public:
  bool Load(const TString& name, int32_t flags = 0);
  void* GetSymbol(const TString& name, bool* found = nullptr) const;
  TModuleHandle GetHandle() const { return handle_; }

 private:
  TModuleHandle handle_ = nullptr;
};
