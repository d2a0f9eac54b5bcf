#pragma once
// Names code addresses from an ELF64 file's full symbol table (.symtab), the
// one that also holds the functions the dynamic table does not export. The
// lookup works on the file's bytes in memory and trusts none of them, so the
// crash handler can run it on a mapping of its own executable: it allocates
// nothing, takes no locks and calls nothing.
#include <cstddef>
#include <cstdint>

struct TElfSymbol {
  const char* name = nullptr;  // `nameLength` bytes inside the image
  size_t nameLength = 0;
  uint64_t offset = 0;  // of the address from the symbol's start
};

// The function symbol (STT_FUNC, defined, start <= address < start + size)
// that covers `address`, a link-time address of the image (the run-time
// address minus the load bias). False when there is none or when anything it
// would read lies outside [image, image + size).
bool FindElfFunctionSymbol(const void* image, size_t size, uint64_t address, TElfSymbol* symbol);
