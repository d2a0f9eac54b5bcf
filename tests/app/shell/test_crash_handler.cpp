/*
 * Tests the crash handler from outside and the ELF symbol lookup from inside. The crash tests
 * start a separate program that dies on purpose, then judge it by its wait status, the dump file,
 * the log and the output of a small script in the updater's place. The symbol tests build a tiny
 * ELF image in memory, damage one property at a time and expect either the right name or none. A
 * last test looks up a function of the running test program in its own file, which ties the lookup
 * to real linker output.
 */
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/crash_handler.h"
#include "app/shell/elf_symbols.h"
#include "foundation/io/paths.h"
#include "support/temp_tree.h"

// POSIX leaves this declaration to the program; it is handed on so that the child runs with the
// same environment.
extern char** environ;

namespace {

// Runs the crashing child in `cwd` and returns its wait status.
int RunChild(const std::string& cwd, const std::vector<std::string>& arguments) {
  // The path of the child program comes from the build and doubles as its first argument.
  std::vector<std::string> all{KES_CRASH_CHILD};
  all.insert(all.end(), arguments.begin(), arguments.end());
  // The pointers lead into the strings of `all`, so they are taken only once that list is complete
  // and must be used before it goes. The spawn call expects a null pointer at the end.
  std::vector<char*> vector;
  for (std::string& argument : all) vector.push_back(argument.data());
  vector.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Changes the folder in the child alone; the test process and its other tests keep theirs.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, vector[0], &actions, nullptr, vector.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // Waiting also reaps the child, and its files are complete by then. The status is raw and has to
  // be taken apart with the WIF and WTERMSIG macros.
  waitpid(pid, &status, 0);
  return status;
}

// The stand-in updater writes its arguments into a file; the test waits for
// it, since the crashed player does not.
void WriteUpdater(const TempTree& tree, const std::string& relative) {
  // The arguments go to a temporary name, one per line, and are then moved into place. Whoever
  // sees updater.out therefore sees all of it, never a half-written file.
  tree.WriteFile(relative,
                 "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/updater.out.tmp\"\n"
                 "mv \"$(dirname \"$0\")/updater.out.tmp\" \"$(dirname \"$0\")/updater.out\"\n");
  // The script must be executable, or it could not be started as a program.
  chmod(tree.At(relative).c_str(), 0755);
}

// Looks up to 500 times, 10 ms apart, so it gives up after about five seconds. Existence is enough
// of a sign because the script renames its finished output into place.
bool WaitFor(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    if (TempTree::Exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

TEST(CrashHandler, WritesTheReportLogsBothLinesAndStartsTheUpdater) {
  TempTree tree;
  tree.MakeDir("bin");
  tree.MakeDir("logs");
  WriteUpdater(tree, "bin/updater.exe");
  // The updater has to exist by now: without one the command comes back empty, as a later test
  // shows.
  const TString command = BuildCrashCommand(tree.Wide("bin\\"), tree.Wide("logs\\"));
  ASSERT_FALSE(command.empty());
  // The child takes the kind of crash, the dump folder, the log file and the updater command;
  // other tests pass "-" for a part that is not set.
  const int status = RunChild(tree.Root(), {"segv", U(tree.Wide("logs\\")), tree.At("messages.log"), U(command)});
  // The handler must not turn the crash into a normal exit: the parent still has to see death by
  // the signal. WTERMSIG has a meaning only once this holds.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  const std::string report = TempTree::ReadFile(tree.At("logs/ksplayer.dmp"));
  EXPECT_NE(report.find("Signal: 11 (SIGSEGV)"), std::string::npos) << report;
  EXPECT_NE(report.find("Backtrace:\n"), std::string::npos);
  // At least the handler's own frame and main's.
  EXPECT_NE(report.find("app_crash_child"), std::string::npos) << report;

  const std::string log = TempTree::ReadFile(tree.At("messages.log"));
  EXPECT_NE(log.find(": before the crash\n"), std::string::npos) << log;
  // The colon before and the line feed after pin the message to the rest of one line, whatever
  // stands before it.
  EXPECT_NE(log.find(": Abnormal program termination. Saved dump file to '" + tree.At("logs/ksplayer.dmp") + "'\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(": Executable: Kestralune 5.1.0 (Build date: May  4 2020, Build 1206)\n"), std::string::npos)
      << log;

  ASSERT_TRUE(WaitFor(tree.At("bin/updater.out")));
  // The whole output is compared, so the script must have received the dump path as its single
  // argument, without quotes or a split.
  EXPECT_EQ(TempTree::ReadFile(tree.At("bin/updater.out")), tree.At("logs/ksplayer.dmp") + "\n");
}

// The exit handlers have destroyed the other statics by then: the handler
// still names the dump file it wrote, not freed bytes.
TEST(CrashHandler, AFaultInTheExitHandlersStillNamesTheDumpFile) {
  TempTree tree;
  tree.MakeDir("logs");
  // This kind of crash strikes after main, while exit handlers run; no updater command is given.
  const int status = RunChild(tree.Root(), {"exit-segv", U(tree.Wide("logs\\")), tree.At("messages.log"), "-"});
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  const std::string report = TempTree::ReadFile(tree.At("logs/ksplayer.dmp"));
  EXPECT_NE(report.find("Signal: 11 (SIGSEGV)"), std::string::npos) << report;
  const std::string log = TempTree::ReadFile(tree.At("messages.log"));
  EXPECT_NE(log.find(": Abnormal program termination. Saved dump file to '" + tree.At("logs/ksplayer.dmp") + "'\n"),
            std::string::npos)
      << log;
}

TEST(CrashHandler, BeforeStartUpTheReportGoesToTheCurrentFolderAndNothingStarts) {
  TempTree tree;
  tree.MakeDir("bin");
  // The bin folder is there but holds no updater, so there is nothing to start.
  EXPECT_TRUE(BuildCrashCommand(tree.Wide("bin\\"), tree.Wide("logs\\")).empty());
  // With "-" for the dump folder the report lands in the child's current folder, which RunChild
  // has set to the root of the tree. The log then gives the bare file name, without a path.
  const int status = RunChild(tree.Root(), {"abort", "-", tree.At("messages.log"), "-"});
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  const std::string report = TempTree::ReadFile(tree.At("ksplayer.dmp"));
  EXPECT_NE(report.find("(SIGABRT)"), std::string::npos) << report;
  EXPECT_NE(TempTree::ReadFile(tree.At("messages.log")).find("Saved dump file to 'ksplayer.dmp'"), std::string::npos);
}

TEST(CrashHandler, AnUnwritableFolderIsReportedInTheLog) {
  TempTree tree;
  // The folder is never made, so creating the dump fails with error 2, ENOENT. The crash must
  // still be logged, along with the line about the executable.
  const int status = RunChild(tree.Root(), {"fpe", U(tree.Wide("missing\\")), tree.At("messages.log"), "-"});
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGFPE);
  const std::string log = TempTree::ReadFile(tree.At("messages.log"));
  EXPECT_NE(log.find("Abnormal program termination. Failed to create dump file '" + tree.At("missing/ksplayer.dmp") +
                     "' (error 2)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Executable: Kestralune 5.1.0"), std::string::npos);
}

namespace {

// The lines of the report's backtrace that name `symbol` in the crash child,
// in the form backtrace_symbols_fd gives: "path(symbol+0xoffset)[0xaddress]".
int CountNamedFrames(const std::string& report, const std::string& symbol) {
  // The path of the child is built into a regular expression, so its special characters are
  // escaped first: "a.b" becomes "a\.b" and no longer matches "axb".
  std::string path;
  for (const char c : std::string(KES_CRASH_CHILD)) {
    if (std::strchr("\\^$.|?*+()[]{}", c)) path += '\\';
    path += c;
  }
  const std::regex named(path + "\\(" + symbol + "\\+0x[0-9a-f]+\\)\\[0x[0-9a-f]+\\]");
  std::istringstream lines(report);
  int count = 0;
  // regex_match needs the whole line to fit, so a line with anything before the path or after the
  // address does not count.
  for (std::string line; std::getline(lines, line);) count += std::regex_match(line, named) ? 1 : 0;
  return count;
}

}  // namespace

// The child exports none of its own symbols (it checks that before it
// crashes): its names come from its full symbol table, which also holds the
// handler's own, local to its file.
TEST(CrashHandler, TheBacktraceNamesTheExecutablesOwnFunctions) {
  // Two different faults, so that the names do not depend on one kind of signal.
  for (const char* how : {"segv", "fpe"}) {
    SCOPED_TRACE(how);
    TempTree tree;
    tree.MakeDir("logs");
    const int status = RunChild(tree.Root(), {how, U(tree.Wide("logs\\")), tree.At("messages.log"), "-"});
    // A child that gives up before it crashes exits normally; the status printed here then tells
    // why the rest is missing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    const std::string report = TempTree::ReadFile(tree.At("logs/ksplayer.dmp"));
    const size_t backtrace = report.find("Backtrace:\n");
    ASSERT_NE(backtrace, std::string::npos) << report;
    // The names are expected in mangled form, as the symbol table holds them, and exactly once
    // each: a doubled or lost frame fails too.
    EXPECT_EQ(CountNamedFrames(report, "_Z25CrashChildFaultsOnPurposePKc"), 1) << report;
    EXPECT_EQ(CountNamedFrames(report, "main"), 1) << report;
    EXPECT_EQ(CountNamedFrames(report, "_ZN12_GLOBAL__N_111HandleCrashEiP9siginfo_tPv"), 1) << report;
    // Frames of the C library are still named by its dynamic table.
    EXPECT_TRUE(std::regex_search(report, std::regex("\\n/[^\\n]*/libc\\.so\\.6\\("))) << report;
    // One line per frame, each ending in its address.
    std::istringstream frames(report.substr(backtrace + 11));
    // The 11 characters skipped just before are the heading "Backtrace:\n" itself. The lines are
    // checked up to the end of the report, so nothing may follow the backtrace.
    const std::regex address("\\[0x[0-9a-f]+\\]$");
    int lines = 0;
    for (std::string frame; std::getline(frames, frame); ++lines)
      EXPECT_TRUE(std::regex_search(frame, address)) << frame;
    // The handler, the faulting function and main make three, whatever the C library adds.
    EXPECT_GE(lines, 3);
  }
}

namespace {

// A small ELF64 file: the header, a symbol table, its strings and the
// section headers (none, .symtab, .strtab) at the end, as a linker lays them
// out.
struct TElfFixture {
  std::vector<unsigned char> bytes;
  // These remember the layout as it was built, so a test can still reach the tables after it has
  // changed the headers.
  size_t symbolsAt = 0;
  size_t stringsAt = 0;
  size_t stringsSize = 0;

  template <typename T>
  T Get(size_t offset) const {
    // Copied rather than read through a cast pointer, because a byte buffer holds no object of
    // that type. There is no range check: the caller keeps offset plus size within the bytes.
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
  }
  template <typename T>
  void Put(size_t offset, const T& value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
  }
  Elf64_Ehdr Header() const { return Get<Elf64_Ehdr>(0); }
  void SetHeader(const Elf64_Ehdr& header) { Put(0, header); }
  // Goes by the section offset in the header as it stands now, so a section must be read or
  // changed before that offset is altered.
  size_t SectionAt(int index) const { return Header().e_shoff + size_t(index) * sizeof(Elf64_Shdr); }
  Elf64_Shdr Section(int index) const { return Get<Elf64_Shdr>(SectionAt(index)); }
  void SetSection(int index, const Elf64_Shdr& section) { Put(SectionAt(index), section); }
  size_t SymbolAt(int index) const { return symbolsAt + size_t(index) * sizeof(Elf64_Sym); }
  Elf64_Sym Symbol(int index) const { return Get<Elf64_Sym>(SymbolAt(index)); }
  void SetSymbol(int index, const Elf64_Sym& symbol) { Put(SymbolAt(index), symbol); }
};

struct TFixtureSymbol {
  const char* name;
  unsigned char type;
  unsigned char binding;
  uint16_t section;
  uint64_t value;
  uint64_t size;
};

// Each entry has its purpose: "second" starts where "first" ends, "data" is no function,
// "undefined" has no section, "empty" covers no address, and "hidden" is local but must be found
// all the same.
constexpr TFixtureSymbol kFixtureSymbols[] = {
    {"first", STT_FUNC, STB_GLOBAL, 1, 0x1000, 0x20},   {"second", STT_FUNC, STB_GLOBAL, 1, 0x1020, 0x10},
    {"data", STT_OBJECT, STB_GLOBAL, 1, 0x2000, 0x100}, {"undefined", STT_FUNC, STB_GLOBAL, SHN_UNDEF, 0x3000, 0x10},
    {"empty", STT_FUNC, STB_GLOBAL, 1, 0x4000, 0},      {"hidden", STT_FUNC, STB_LOCAL, 1, 0x5000, 8},
};

TElfFixture MakeElfFixture() {
  TElfFixture fixture;
  // The table begins with a zero byte, so name index 0 is the empty name.
  std::string strings(1, '\0');
  std::vector<Elf64_Sym> symbols(1);  // the null symbol
  for (const TFixtureSymbol& entry : kFixtureSymbols) {
    Elf64_Sym symbol{};
    // The index is taken before the name is appended: "first" gets 1, and "second" gets 7, after
    // five letters and their zero byte.
    symbol.st_name = Elf64_Word(strings.size());
    symbol.st_info = ELF64_ST_INFO(entry.binding, entry.type);
    symbol.st_shndx = entry.section;
    symbol.st_value = entry.value;
    symbol.st_size = entry.size;
    symbols.push_back(symbol);
    strings += entry.name;
    strings += '\0';
  }
  fixture.symbolsAt = sizeof(Elf64_Ehdr);
  fixture.stringsAt = fixture.symbolsAt + symbols.size() * sizeof(Elf64_Sym);
  fixture.stringsSize = strings.size();
  // Rounds up to a multiple of 8 for the section headers. The 64-byte header and 7 symbols of 24
  // bytes put the strings at 232; with their 42 bytes they end at 274, so the headers start at 280
  // and the file has 280 + 3 * 64 = 472 bytes.
  const size_t sectionsAt = (fixture.stringsAt + strings.size() + 7) & ~size_t(7);
  fixture.bytes.assign(sectionsAt + 3 * sizeof(Elf64_Shdr), 0);

  // No section names are provided, so the lookup has to find its tables by their type and link.
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_DYN;
  header.e_machine = EM_X86_64;
  header.e_version = EV_CURRENT;
  header.e_ehsize = sizeof(Elf64_Ehdr);
  header.e_shoff = sectionsAt;
  header.e_shentsize = sizeof(Elf64_Shdr);
  header.e_shnum = 3;
  fixture.SetHeader(header);
  for (size_t i = 0; i < symbols.size(); ++i) fixture.SetSymbol(int(i), symbols[i]);
  std::memcpy(fixture.bytes.data() + fixture.stringsAt, strings.data(), strings.size());

  Elf64_Shdr table{};
  table.sh_type = SHT_SYMTAB;
  table.sh_offset = fixture.symbolsAt;
  table.sh_size = symbols.size() * sizeof(Elf64_Sym);
  // The index of the section with the names; the lookup must follow it from the symbols to their
  // strings.
  table.sh_link = 2;
  table.sh_entsize = sizeof(Elf64_Sym);
  fixture.SetSection(1, table);
  Elf64_Shdr names{};
  names.sh_type = SHT_STRTAB;
  names.sh_offset = fixture.stringsAt;
  names.sh_size = strings.size();
  fixture.SetSection(2, names);
  return fixture;
}

// The lookup on an exact copy of the first `size` bytes, so that the
// address sanitizer catches a read past them; "" for no symbol.
std::string Lookup(const std::vector<unsigned char>& bytes, size_t size, uint64_t address, uint64_t* offset) {
  const std::vector<unsigned char> image(bytes.begin(), bytes.begin() + std::ptrdiff_t(size));
  TElfSymbol symbol;
  if (!FindElfFunctionSymbol(image.data(), image.size(), address, &symbol)) return std::string();
  // The name points into the image rather than into a copy, so both its ends must lie inside. The
  // image ends with this function, which is why the text is returned as a string of its own.
  EXPECT_GE(symbol.name, reinterpret_cast<const char*>(image.data()));
  EXPECT_LE(symbol.name + symbol.nameLength, reinterpret_cast<const char*>(image.data() + image.size()));
  *offset = symbol.offset;
  return std::string(symbol.name, symbol.nameLength);
}

}  // namespace

TEST(ElfSymbols, AFunctionCoversItsStartUpToItsEnd) {
  const TElfFixture fixture = MakeElfFixture();
  struct TCase {
    uint64_t address;
    const char* name;
    uint64_t offset;
  };
  // A function covers its start but not its end: 0x101f is the last byte of "first" (0x1000 + 0x20
  // - 1), 0x1020 already belongs to "second", and 0x1030 to none. The addresses at 0x2010, 0x3000
  // and 0x4000 hit the entries that must never be named.
  const TCase cases[] = {
      {0x1000, "first", 0},    {0x1001, "first", 1}, {0x101f, "first", 0x1f}, {0xfff, "", 0},  {0x1020, "second", 0},
      {0x102f, "second", 0xf}, {0x1030, "", 0},      {0x2010, "", 0},         {0x3000, "", 0}, {0x4000, "", 0},
      {0x5007, "hidden", 7},   {0x5008, "", 0},      {UINT64_MAX, "", 0},     {0, "", 0},
  };
  for (const TCase& item : cases) {
    SCOPED_TRACE(item.address);
    // Starts at a value that no case expects, so an offset of 0 has to be really written by the
    // lookup.
    uint64_t offset = UINT64_MAX;
    EXPECT_EQ(Lookup(fixture.bytes, fixture.bytes.size(), item.address, &offset), item.name);
    if (*item.name) {
      EXPECT_EQ(offset, item.offset);
    }
  }
}

TEST(ElfSymbols, AnOddFileNamesNothingAndReadsNothingOutsideIt) {
  struct TCase {
    const char* what;
    std::function<void(TElfFixture&)> change;
    bool named;
  };
  // Wraps a change to the header into read, change and write back, since the header exists only as
  // bytes. The change is captured by copy because the wrapper outlives this call; it also gets the
  // fixture, for cases that need its sizes.
  const auto header = [](auto change) {
    return [change](TElfFixture& fixture) {
      Elf64_Ehdr value = fixture.Header();
      change(value, fixture);
      fixture.SetHeader(value);
    };
  };
  const auto section = [](int index, auto change) {
    return [index, change](TElfFixture& fixture) {
      Elf64_Shdr value = fixture.Section(index);
      change(value, fixture);
      fixture.SetSection(index, value);
    };
  };
  // Symbol 0 is the null symbol, so "first" has index 1.
  const auto first = [](auto change) {
    return [change](TElfFixture& fixture) {
      Elf64_Sym value = fixture.Symbol(1);
      change(value, fixture);
      fixture.SetSymbol(1, value);
    };
  };
  // The overflowing offsets lie 8 below the largest value: adding a table's size wraps to a small
  // number, so a check of the plain sum would let them through. Four sections would need 280 + 4 *
  // 64 = 536 bytes of a file that has 472.
  const TCase cases[] = {
      {"unchanged", [](TElfFixture&) {}, true},
      {"not ELF", header([](Elf64_Ehdr& h, TElfFixture&) { h.e_ident[EI_MAG1] = 'X'; }), false},
      {"32-bit", header([](Elf64_Ehdr& h, TElfFixture&) { h.e_ident[EI_CLASS] = ELFCLASS32; }), false},
      {"big-endian", header([](Elf64_Ehdr& h, TElfFixture&) { h.e_ident[EI_DATA] = ELFDATA2MSB; }), false},
      {"section header size", header([](Elf64_Ehdr& h, TElfFixture&) { h.e_shentsize = 40; }), false},
      {"section headers past the end",
       header([](Elf64_Ehdr& h, TElfFixture& f) { h.e_shoff = f.bytes.size() - sizeof(Elf64_Shdr) + 1; }), false},
      {"section header offset overflows", header([](Elf64_Ehdr& h, TElfFixture&) { h.e_shoff = UINT64_MAX - 8; }),
       false},
      {"more sections than fit", header([](Elf64_Ehdr& h, TElfFixture&) { h.e_shnum = 4; }), false},
      // A count too large for e_shnum lies in the first section header.
      {"count in the first section",
       [](TElfFixture& f) {
         Elf64_Ehdr h = f.Header();
         h.e_shnum = 0;
         f.SetHeader(h);
         Elf64_Shdr s = f.Section(0);
         s.sh_size = 3;
         f.SetSection(0, s);
       },
       true},
      {"no count in the first section", header([](Elf64_Ehdr& h, TElfFixture&) { h.e_shnum = 0; }), false},
      {"too large a count in the first section",
       [](TElfFixture& f) {
         Elf64_Ehdr h = f.Header();
         h.e_shnum = 0;
         f.SetHeader(h);
         Elf64_Shdr s = f.Section(0);
         // This count times 64 overflows 64 bits and leaves 2^64 - 64; added to the offset 280 it
         // wraps to 216, which would seem to fit in the file.
         s.sh_size = UINT64_MAX / 2;
         f.SetSection(0, s);
       },
       false},
      {"no symbol table", section(1, [](Elf64_Shdr& s, TElfFixture&) { s.sh_type = SHT_PROGBITS; }), false},
      {"symbols past the end", section(1, [](Elf64_Shdr& s, TElfFixture& f) { s.sh_offset = f.bytes.size(); }), false},
      {"symbols run past the end",
       section(1, [](Elf64_Shdr& s, TElfFixture& f) { s.sh_size = f.bytes.size() - s.sh_offset + 1; }), false},
      {"symbol table offset overflows", section(1, [](Elf64_Shdr& s, TElfFixture&) { s.sh_offset = UINT64_MAX - 8; }),
       false},
      {"symbol entry size", section(1, [](Elf64_Shdr& s, TElfFixture&) { s.sh_entsize = 16; }), false},
      {"string table index out of range", section(1, [](Elf64_Shdr& s, TElfFixture&) { s.sh_link = 3; }), false},
      {"strings in the symbol table", section(1, [](Elf64_Shdr& s, TElfFixture&) { s.sh_link = 1; }), false},
      {"strings past the end", section(2, [](Elf64_Shdr& s, TElfFixture& f) { s.sh_offset = f.bytes.size(); }), false},
      {"strings run past the end",
       section(2, [](Elf64_Shdr& s, TElfFixture& f) { s.sh_size = f.bytes.size() - s.sh_offset + 1; }), false},
      {"name index past the strings",
       first([](Elf64_Sym& s, TElfFixture& f) { s.st_name = Elf64_Word(f.stringsSize); }), false},
      {"name index far past the strings", first([](Elf64_Sym& s, TElfFixture&) { s.st_name = 0xfffffff0; }), false},
      // The strings end inside "first": the name has no end within them.
      {"name not ended in its table", section(2, [](Elf64_Shdr& s, TElfFixture&) { s.sh_size = 4; }), false},
      {"empty name", first([](Elf64_Sym& s, TElfFixture&) { s.st_name = 0; }), false},
  };
  for (const TCase& item : cases) {
    SCOPED_TRACE(item.what);
    // Built anew for each case, so that just one property is wrong at a time.
    TElfFixture fixture = MakeElfFixture();
    item.change(fixture);
    uint64_t offset = 0;
    // 0x1004 lies inside "first", so an empty result comes from the change and not from the
    // address.
    EXPECT_EQ(Lookup(fixture.bytes, fixture.bytes.size(), 0x1004, &offset), item.named ? "first" : "");
  }
  // Cut anywhere, the file names nothing; whole, it does.
  const TElfFixture fixture = MakeElfFixture();
  // The section headers end the file, so even a cut of one byte damages the last of them.
  for (size_t size = 0; size < fixture.bytes.size(); ++size) {
    uint64_t offset = 0;
    EXPECT_EQ(Lookup(fixture.bytes, size, 0x1004, &offset), "") << size;
  }
  TElfSymbol symbol;
  // A null image is refused even when the size claims 4096 bytes.
  EXPECT_FALSE(FindElfFunctionSymbol(nullptr, 4096, 0x1004, &symbol));
}

// The symbol of a function the test program holds, from the program's own
// file, at its link-time address.
extern "C" __attribute__((noinline)) int ElfSymbolsTestTarget(int value) { return value * 3 + 1; }

namespace {

// The program itself is the first object visited, and a result other than zero ends the walk, so
// the bias noted is the program's own.
int NoteLoadBias(dl_phdr_info* info, size_t, void* data) {
  *static_cast<uintptr_t*>(data) = info->dlpi_addr;
  return 1;
}

}  // namespace

TEST(ElfSymbols, NamesAFunctionOfThisProgramFromItsFile) {
  uintptr_t bias = 0;
  dl_iterate_phdr(NoteLoadBias, &bias);
  const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat status {};
  ASSERT_EQ(fstat(fd, &status), 0);
  // The mapping stays valid after the descriptor is closed, so the descriptor is not needed any
  // longer than this.
  void* data = mmap(nullptr, size_t(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  ASSERT_NE(data, MAP_FAILED);
  // The symbol table holds addresses as linked, while the pointer holds the place where the
  // program was loaded; the bias is the difference, and 0 for a program loaded where it was
  // linked.
  const uintptr_t start = reinterpret_cast<uintptr_t>(&ElfSymbolsTestTarget) - bias;
  TElfSymbol symbol;
  // Asks for an address two bytes into the function, so the offset must come back as 2 and not as
  // 0.
  ASSERT_TRUE(FindElfFunctionSymbol(data, size_t(status.st_size), start + 2, &symbol));
  EXPECT_EQ(std::string(symbol.name, symbol.nameLength), "ElfSymbolsTestTarget");
  EXPECT_EQ(symbol.offset, 2u);
  // The name found lies in the mapping, so it may be unmapped only after the checks above.
  munmap(data, size_t(status.st_size));
  EXPECT_EQ(ElfSymbolsTestTarget(1), 4);
}
