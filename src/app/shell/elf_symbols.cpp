/*
 * Finds the function that covers a link-time address by walking from the ELF header to the section
 * headers, on to the first usable symbol table and then to the string table it links to. Each
 * range taken from the file is checked against the image's size before its bytes are read. The
 * name handed back points into the image, so the image must outlive the result.
 */
#include "app/shell/elf_symbols.h"

#include <elf.h>

#include <cstring>

namespace {

// [offset, offset + length) lies within a file of `size` bytes, without
// overflow.
bool Within(uint64_t offset, uint64_t length, size_t size) { return offset <= size && length <= size - offset; }

// Records are copied out: a file's offsets promise no alignment.
template <typename T>
T Read(const unsigned char* bytes, uint64_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

bool SectionHeader(const unsigned char* bytes, size_t size, const Elf64_Ehdr& header, uint64_t count, uint64_t index,
                   Elf64_Shdr* section) {
  // The string table's index comes from the file's sh_link, so it is checked here like the loop's
  // own.
  if (index >= count) return false;
  *section = Read<Elf64_Shdr>(bytes, header.e_shoff + index * sizeof(Elf64_Shdr));
  return Within(section->sh_offset, section->sh_size, size);
}

}  // namespace

bool FindElfFunctionSymbol(const void* image, size_t size, uint64_t address, TElfSymbol* symbol) {
  const auto* bytes = static_cast<const unsigned char*>(image);
  if (!bytes || size < sizeof(Elf64_Ehdr)) return false;
  const auto header = Read<Elf64_Ehdr>(bytes, 0);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_shentsize != sizeof(Elf64_Shdr)) {
    return false;
  }
  if (!Within(header.e_shoff, sizeof(Elf64_Shdr), size)) return false;
  // A file with more sections than e_shnum holds keeps the count in the
  // first section header.
  uint64_t count = header.e_shnum;
  if (count == 0) count = Read<Elf64_Shdr>(bytes, header.e_shoff).sh_size;
  // Dividing avoids the overflow that count * 64 could give: 1000 bytes after e_shoff hold at most
  // 15 headers.
  if (count > (size - header.e_shoff) / sizeof(Elf64_Shdr)) return false;

  Elf64_Shdr table{};
  bool found = false;
  for (uint64_t index = 0; index < count && !found; ++index) {
    found = SectionHeader(bytes, size, header, count, index, &table) && table.sh_type == SHT_SYMTAB;
  }
  if (!found || table.sh_entsize != sizeof(Elf64_Sym)) return false;
  Elf64_Shdr strings{};
  if (!SectionHeader(bytes, size, header, count, table.sh_link, &strings) || strings.sh_type != SHT_STRTAB) {
    return false;
  }

  const uint64_t symbols = table.sh_size / sizeof(Elf64_Sym);
  for (uint64_t index = 0; index < symbols; ++index) {
    const auto entry = Read<Elf64_Sym>(bytes, table.sh_offset + index * sizeof(Elf64_Sym));
    if (ELF64_ST_TYPE(entry.st_info) != STT_FUNC || entry.st_shndx == SHN_UNDEF) continue;
    // The first test keeps the subtraction from wrapping. A symbol at 0x1000 of size 0x20 covers
    // 0x101f but not 0x1020.
    if (address < entry.st_value || address - entry.st_value >= entry.st_size) continue;
    // The name must end within its table.
    if (entry.st_name >= strings.sh_size) continue;
    const char* name = reinterpret_cast<const char*>(bytes + strings.sh_offset + entry.st_name);
    const void* end = std::memchr(name, 0, strings.sh_size - entry.st_name);
    // A symbol with an unterminated or empty name is passed over, as a later one may cover the
    // same address.
    if (!end || end == name) continue;
    symbol->name = name;
    symbol->nameLength = size_t(static_cast<const char*>(end) - name);
    symbol->offset = address - entry.st_value;
    return true;
  }
  return false;
}
