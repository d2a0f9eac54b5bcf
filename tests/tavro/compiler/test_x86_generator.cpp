// The x86 generator, checked as bytes: every translation row is built as a
// small piece of IR, its code disassembled by objdump as 32-bit x86 and
// compared with the instruction text; the prologue, epilogue and call
// closing edge cases; releases, masks and forty tracked regions; Link of
// both call forms; the "%08x" line; the failures; and the factory, which
// makes only bytecode generators.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/temp_tree.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/generator.h"
#include "tavro/compiler/interpreter_generator.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/statement_nodes.h"
#include "tavro/compiler/x86_generator.h"

extern char** environ;

namespace x86_generator_test {

namespace {

using Cells = std::vector<int64_t>;
using Lines = std::vector<std::string>;

// Host addresses the code refers to, and their 32-bit values.
constexpr TavroWord kF = 0x7000'1234'5678;
// Like kF, this needs more than 32 bits, so it cannot be encoded in an instruction and has to be
// translated through the address map.
constexpr TavroWord kDtor = 0x7000'0000'0990;
constexpr uint32_t kF32 = 0x20001000;
constexpr uint32_t kDtor32 = 0x20002000;
constexpr uint32_t kDeref32 = 0x20003000;
constexpr uint32_t kNullFail32 = 0x20004000;
// Where the first piece of code is placed in the 32-bit address space. The bytes really live at a
// host address, but relative calls and jump targets are worked out from this one.
constexpr uint32_t kBase = 0x10000000;

// StructDeref and NullCheckFailNative are mapped although no cell names them: the generated code
// calls them by itself, to release a saved temporary and when a null check fails. An address
// missing from the map makes Generate fail.
X86AddressMap Addresses() {
  X86AddressMap map;
  map.nextCode = kBase;
  map.values = {{kF, kF32},
                {kDtor, kDtor32},
                {reinterpret_cast<TavroWord>(&StructDeref), kDeref32},
                {reinterpret_cast<TavroWord>(&NullCheckFailNative), kNullFail32}};
  return map;
}

// Writes numbers as objdump does, in lower-case hexadecimal without leading zeros, so 20 becomes
// 0x14 and texts can be compared directly.
std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", v);
  return text;
}

struct Instruction {
  uint32_t address = 0;
  std::string text;
};

// objdump's listing of 32-bit code placed at `base`, one instruction per
// entry, runs of blanks in the text made single.
std::vector<Instruction> Disassemble(const uint8_t* bytes, int32_t length, uint32_t base) {
  std::vector<Instruction> listing;
  // Rows that expect no code end here, without starting objdump on an empty file.
  if (length == 0) return listing;
  TempTree tree;
  tree.WriteFile("code.bin", std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)));
  // Shifts the listing to the code's 32-bit address, so objdump prints jump and call targets as
  // the addresses the expected text uses.
  const std::string vma = "--adjust-vma=" + Hex(base), input = tree.At("code.bin"), output = tree.At("listing");
  // A raw binary has no header, so format and machine are named here. An x86 instruction has at
  // most 15 bytes, and a width of 16 keeps it on one line.
  std::vector<std::string> args = {"objdump",         "-D", "-b", "binary", "-m", "i386", "-M", "intel",
                                   "--insn-width=16", vma,  input};
  // The pointers refer into args, which must not be changed until the process has been started;
  // the null pointer added last ends the list.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Sends the child's standard output, descriptor 1, to the file that is read back below.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "objdump", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "objdump could not be started";
    return listing;
  }
  int status = 0;
  // The listing is complete once the child has ended, so this wait has to come before the file is
  // read.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "objdump failed";
  std::istringstream text(TempTree::ReadFile(output));
  // Matches address, tab, byte column, tab and text; headings and blank lines do not fit and are
  // skipped.
  const std::regex line(R"(^\s*([0-9a-f]+):\t[0-9a-f ]+\t(.*)$)");
  const std::regex blanks(R"(\s+)");
  std::string l;
  while (std::getline(text, l)) {
    std::smatch m;
    if (!std::regex_match(l, m, line)) continue;
    std::string t = std::regex_replace(m[2].str(), blanks, " ");
    while (!t.empty() && t.back() == ' ') t.pop_back();
    listing.push_back({static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16)), t});
  }
  return listing;
}

// Passes CodeBase and not the host address in CodeStart, since the jump and call operands were
// made for the former.
std::vector<Instruction> Listing(const X86Generator& g) {
  return Disassemble(g.CodeStart(), g.CodeLength(), g.CodeBase());
}

Lines Texts(const std::vector<Instruction>& listing) {
  Lines texts;
  for (const Instruction& i : listing) texts.push_back(i.text);
  return texts;
}

Lines Texts(const X86Generator& g) { return Texts(Listing(g)); }

// The expected text with its labels resolved: an entry "Lk:" names the
// address of the instruction after it, and "Lk" in an operand becomes that
// address, as objdump prints jump targets.
Lines Resolve(const Lines& expected, const X86Generator& g, const std::vector<Instruction>& listing) {
  // First pass: n counts the instructions seen so far, so a label gets the address of the
  // instruction with index n. For "jmp L0", "inc eax", "L0:" the index is 2, past the last
  // instruction, and the label becomes the end of the code.
  std::map<std::string, uint32_t> labels;
  size_t n = 0;
  for (const std::string& e : expected) {
    if (!e.empty() && e.back() == ':') {
      labels[e.substr(0, e.size() - 1)] = n < listing.size() ? listing[n].address : g.CodeBase() + g.CodeLength();
    } else {
      ++n;
    }
  }
  Lines resolved;
  // The digits are taken greedily, so L1 and L10 stay apart.
  const std::regex label(R"(\bL[0-9]+\b)");
  for (const std::string& e : expected) {
    if (!e.empty() && e.back() == ':') continue;
    std::string out;
    std::sregex_iterator it(e.begin(), e.end(), label), end;
    size_t at = 0;
    for (; it != end; ++it) {
      out += e.substr(at, static_cast<size_t>(it->position()) - at);
      auto found = labels.find(it->str());
      // A label that was not declared stays as text, so the comparison fails visibly instead of
      // accepting some address.
      out += found != labels.end() ? Hex(found->second) : it->str();
      at = static_cast<size_t>(it->position() + it->length());
    }
    resolved.push_back(out + e.substr(at));
  }
  return resolved;
}

std::string Joined(const Lines& lines) {
  std::string out;
  for (const std::string& l : lines) out += "  " + l + "\n";
  return out;
}

// Slots 0 and 1 are word slots ending at 8 and 16, slot 2 a 4-byte slot
// ending at 20: [ebp-0x8], [ebp-0x10], [ebp-0x14] of a 20-byte frame.
void ThreeSlots(Generator& g) {
  g.AllocSlot(8, false);
  g.AllocSlot(8, false);
  g.AllocSlot(4, false);
}

// The four instructions that release one slot. A wide slot contains the object, so its address is
// passed with lea; otherwise the slot contains a pointer, which is loaded. The caller removes the
// single 4-byte argument.
Lines ReleaseOf(const std::string& slot, uint32_t function, bool wide) {
  return {std::string(wide ? "lea eax," : "mov eax,DWORD PTR ") + slot, "push eax", "call " + Hex(function),
          "add esp,0x4"};
}

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Sets the log level for one scope and puts the previous level back on exit, also when a failed
// ASSERT returns from the test early.
class LogLevelScope {
 public:
  explicit LogLevelScope(int32_t level) : saved_(LogLevel.load()) { SetLogLevel(level); }
  ~LogLevelScope() { SetLogLevel(saved_); }

 private:
  int32_t saved_;
};

// Loads the count word of the object in eax. The word 4 bytes before the object's table leads to a
// record whose second word is the offset of this pointer inside the whole object; subtracting it
// gives the start of that object, where the count sits at offset 4. Afterwards edx holds the start
// and ecx the count. The rows then add 1, or 0x10000 for a weak reference, and oCheckWeak tests
// the low 16 bits.
const Lines kReference = {"mov edx,DWORD PTR [eax]", "mov ecx,DWORD PTR [edx-0x4]", "mov edx,eax",
                          "sub edx,DWORD PTR [ecx+0x4]", "mov ecx,DWORD PTR [edx+0x4]"};

struct Row {
  const char* name;
  Cells cells;
  Lines expected;
  // Saving ebx pushes one more word before ebp is set, so arguments move up by 4: the first goes
  // from [ebp+0x8] to [ebp+0xc].
  bool usesSave = false;
  // Reserves a slot for the result address, which oLoadArg skips: argument 0 is then slot 1. In a
  // method the receiver keeps slot 0, the result address takes slot 1 and argument 1 is slot 2.
  bool wideResult = false;
};

// Each row is generated alone and compared instruction by instruction. The rows also fix how
// neighbours combine: a constant followed by oPush becomes one push, and an address followed by
// oCallValue becomes a direct call. Around releases eax is pushed and popped where its value is
// still needed, as at oRet, but not at a plain scope end. A release at a jump leaves the slot
// registered, so the normal scope end releases it again on its own path.
TEST(X86Generator, TranslationRows) {
  const auto w = [](TavroWord v) { return static_cast<int64_t>(v); };
  const int64_t d = w(kDtor);
  const std::vector<Row> rows = {
      {"oRet", {ir::oRet}, {"add esp,0x14", "mov esp,ebp", "pop ebp", "ret"}},
      {"oRet with ebx saved", {ir::oRet}, {"add esp,0x14", "mov esp,ebp", "pop ebx", "pop ebp", "ret"}, true},
      {"oInc oDec", {ir::oInc, ir::oDec}, {"inc eax", "dec eax"}},
      {"oSave oRestore", {ir::oSave, 77, ir::oRestore}, {"mov ebx,eax", "mov eax,ebx"}, true},
      {"prologue", {ir::oInitMask}, {"push ebp", "mov ebp,esp", "sub esp,0x14"}},
      {"prologue with ebx saved", {ir::oInitMask}, {"push ebp", "push ebx", "mov ebp,esp", "sub esp,0x14"}, true},
      {"memory loads",
       {ir::oLoadMemOffset4, 12, ir::oLoadMemOffset8, 16},
       {"mov eax,DWORD PTR [eax+0xc]", "mov eax,DWORD PTR [eax+0x10]"}},
      {"labels make no code", {ir::oNewLabel, 0, ir::oLabel, 0}, {}},
      {"oFuncRef alone loads the placeholder", {ir::oFuncRef, 4096}, {"mov eax,0x12345678"}},
      {"oFuncRef + oCallValue calls the placeholder",
       {ir::oBeginCall, 0, ir::oLambdaRef, 4096, ir::oCallValue, 0},
       {"call 0x12345678"}},
      {"oValuePtr null and not", {ir::oValuePtr, 0, ir::oValuePtr, w(kF)}, {"xor eax,eax", "mov eax,0x20001000"}},
      {"oValuePtr + oCallValue after two pushed constants",
       {ir::oBeginCall, 2, ir::oValue, 1, ir::oPush, ir::oValue, 2, ir::oPush, ir::oValuePtr, w(kF), ir::oCallValue, 0},
       {"push 0x1", "push 0x2", "call 0x20001000", "add esp,0x8"}},
      {"oValuePtr + oPush pushes the address",
       {ir::oBeginCall, 1, ir::oValuePtr, w(kF), ir::oPush, ir::oCall, w(kF), 0},
       {"push 0x20001000", "call 0x20001000", "add esp,0x4"}},
      {"oValue",
       {ir::oValue, 0, ir::oValue, -5, ir::oValue, 0x7FFFFFFF},
       {"xor eax,eax", "mov eax,0xfffffffb", "mov eax,0x7fffffff"}},
      {"oValueFloat, zero included",
       {ir::oValueFloat, 0x3FC00000, ir::oValueFloat, 0},
       {"mov eax,0x3fc00000", "mov eax,0x0"}},
      {"oValue and oValueFloat + oPush",
       {ir::oBeginCall, 3, ir::oValue, -1, ir::oPush, ir::oValueFloat, 0x3F800000, ir::oPush, ir::oValue, 0, ir::oPush,
        ir::oCall, w(kF), 0},
       {"push 0xffffffff", "push 0x3f800000", "push 0x0", "call 0x20001000", "add esp,0xc"}},
      {"oAdd oAnd oThisOffset",
       {ir::oAdd, -1, ir::oAnd, 1, ir::oThisOffset, 16},
       {"add eax,0xffffffff", "and eax,0x1", "sub ecx,0x10"}},
      {"stores through P and E",
       {ir::oSaveToP4, 1, ir::oSaveToP8, 1, ir::oSavePToE4, ir::oSavePToE8},
       {"mov DWORD PTR [ebx],eax", "mov DWORD PTR [ebx],eax", "mov DWORD PTR [eax],ebx", "mov DWORD PTR [eax],ebx"},
       true},
      {"oPush and oCallValue",
       {ir::oBeginCall, 1, ir::oLoadLocal4, 2, ir::oPush, ir::oLoadLocal8, 1, ir::oCallValue, 0},
       {"mov eax,DWORD PTR [ebp-0x14]", "push eax", "mov eax,DWORD PTR [ebp-0x10]", "call eax", "add esp,0x4"}},
      {"a call without arguments closes without add", {ir::oBeginCall, 0, ir::oCall, w(kF), 0}, {"call 0x20001000"}},
      {"oPushThis and a member oCallValue",
       {ir::oBeginCall, 2, ir::oValue, 3, ir::oPush, ir::oLoadLocal8, 0, ir::oPushThis, ir::oLoadLocal8, 1,
        ir::oCallValue, 1},
       {"push 0x3", "mov eax,DWORD PTR [ebp-0x8]", "mov ecx,eax", "mov eax,DWORD PTR [ebp-0x10]", "call eax"}},
      {"oLoadResultPtr", {ir::oLoadResultPtr}, {"mov eax,DWORD PTR [ebp+0x8]"}},
      {"oLoadResultPtr with ebx saved", {ir::oLoadResultPtr}, {"mov eax,DWORD PTR [ebp+0xc]"}, true},
      {"conditional jumps",
       {ir::oNewLabel,
        0,
        ir::oLabel,
        0,
        ir::oJmpIfNeq,
        7,
        0,
        ir::oJmpIfGe,
        2,
        0,
        ir::oJmpIfTrue,
        0,
        ir::oJmpIfLeq,
        2,
        0,
        ir::oJmpIfEq,
        -2,
        0,
        ir::oJmpIfFalse,
        0,
        ir::oJmpLabel,
        0},
       {"L0:", "cmp eax,0x7", "jne L0", "cmp eax,DWORD PTR [ebp-0x14]", "jg L0", "cmp eax,0x1", "je L0",
        "cmp eax,DWORD PTR [ebp-0x14]", "jle L0", "cmp eax,0xfffffffe", "je L0", "cmp eax,0x0", "je L0", "jmp L0"}},
      {"a forward jump", {ir::oNewLabel, 0, ir::oJmpLabel, 0, ir::oInc, ir::oLabel, 0}, {"jmp L0", "inc eax", "L0:"}},
      {"oJmp to an absolute address", {ir::oJmp, w(kF)}, {"jmp 0x20001000"}},
      {"parameters",
       {ir::oStoreParam4, 2, 8, ir::oStoreParam8, 1, 12},
       {"mov eax,DWORD PTR [ebp+0x8]", "mov DWORD PTR [ebp-0x14],eax", "mov eax,DWORD PTR [ebp+0xc]",
        "mov DWORD PTR [ebp-0x10],eax"}},
      {"parameters with ebx saved",
       {ir::oStoreParam4, 2, 8, ir::oStoreParam8, 1, 12},
       {"mov eax,DWORD PTR [ebp+0xc]", "mov DWORD PTR [ebp-0x14],eax", "mov eax,DWORD PTR [ebp+0x10]",
        "mov DWORD PTR [ebp-0x10],eax"},
       true},
      {"the receiver comes in ecx", {ir::oStoreParam8, 0, 1}, {"mov DWORD PTR [ebp-0x8],ecx"}},
      {"oNop2", {ir::oNop2, 5, 6}, {}},
      {"oLoadArg",
       {ir::oLoadArg4, 2, ir::oLoadArg8, 0},
       {"mov eax,DWORD PTR [ebp-0x14]", "mov eax,DWORD PTR [ebp-0x8]"}},
      {"oLoadArg past the result slot",
       {ir::oLoadArg4, 1, ir::oLoadArg8, 0},
       {"mov eax,DWORD PTR [ebp-0x14]", "mov eax,DWORD PTR [ebp-0x10]"},
       false,
       true},
      {"oLoadArg 0 of a method is this",
       {ir::oStoreParam8, 0, 1, ir::oLoadArg8, 0, ir::oLoadArg4, 1},
       {"mov DWORD PTR [ebp-0x8],ecx", "mov eax,DWORD PTR [ebp-0x8]", "mov eax,DWORD PTR [ebp-0x14]"},
       false,
       true},
      {"locals",
       {ir::oLoadLocal4, 2, ir::oLoadLocal8, 1, ir::oSaveLocal4, 2, ir::oSaveLocal8, 0, ir::oLoadLocalPtr, 1},
       {"mov eax,DWORD PTR [ebp-0x14]", "mov eax,DWORD PTR [ebp-0x10]", "mov DWORD PTR [ebp-0x14],eax",
        "mov DWORD PTR [ebp-0x8],eax", "lea eax,[ebp-0x10]"}},
      {"oSetThis", {ir::oSetThis}, {"mov ecx,eax"}},
      {"oIncref",
       {ir::oIncref},
       Lines{"test eax,eax", "je L0"} + kReference + Lines{"inc ecx", "mov DWORD PTR [edx+0x4],ecx", "L0:"}},
      {"oIncrefWeak",
       {ir::oIncrefWeak},
       Lines{"test eax,eax", "je L0"} + kReference + Lines{"add ecx,0x10000", "mov DWORD PTR [edx+0x4],ecx", "L0:"}},
      {"oCheckWeak",
       {ir::oCheckWeak},
       Lines{"test eax,eax", "je L0", "push eax"} + kReference +
           Lines{"and ecx,0xffff", "test ecx,ecx", "pop eax", "jne L0", "xor eax,eax", "L0:"}},
      {"oNullCheck", {ir::oNullCheck}, {"test eax,eax", "jne L0", "call 0x20004000", "L0:"}},
      {"oSaveTemp + oIncref is nothing", {ir::oSaveTemp, 1, ir::oIncref, ir::oReleaseTemps}, {}},
      {"oSaveTemp released at statement end, once",
       {ir::oSaveTemp, 1, ir::oReleaseTemps, ir::oReleaseTemps},
       Lines{"mov DWORD PTR [ebp-0x10],eax"} + ReleaseOf("[ebp-0x10]", kDeref32, false)},
      {"oLocalDtor released at scope end and not again at oRet",
       {ir::oScopeBegin, ir::oLocalDtor, 0, d, 1, ir::oScopeEnd, ir::oRet},
       ReleaseOf("[ebp-0x8]", kDtor32, true) + Lines{"add esp,0x14", "mov esp,ebp", "pop ebp", "ret"}},
      {"oRet saves the value around every scope release and statement temporary",
       {ir::oLocalDtor, 0, d, 0, ir::oScopeBegin, ir::oLocalDtor, 1, d, 0, ir::oSaveTemp, 2, ir::oRet},
       Lines{"mov DWORD PTR [ebp-0x14],eax", "push eax"} + ReleaseOf("[ebp-0x8]", kDtor32, false) +
           ReleaseOf("[ebp-0x10]", kDtor32, false) + ReleaseOf("[ebp-0x14]", kDeref32, false) +
           Lines{"pop eax", "add esp,0x14", "mov esp,ebp", "pop ebp", "ret"}},
      {"call temporaries after the outermost call",
       {ir::oBeginCall, 1, ir::oBeginCall, 0, ir::oTempDtor, 0, d, 0, ir::oCall, w(kF), 0, ir::oPush, ir::oCall, w(kF),
        0},
       Lines{"call 0x20001000", "push eax", "call 0x20001000", "add esp,0x4", "push eax"} +
           ReleaseOf("[ebp-0x8]", kDtor32, false) + Lines{"pop eax"}},
      {"a jump out of two scopes releases both",
       {ir::oNewLabel, 0, ir::oScopeBegin, ir::oLocalDtor, 0, d, 0, ir::oScopeBegin, ir::oLocalDtor, 1, d, 1,
        ir::oJmpLabel, 0, ir::oScopeEnd, ir::oScopeEnd, ir::oLabel, 0},
       ReleaseOf("[ebp-0x8]", kDtor32, false) + ReleaseOf("[ebp-0x10]", kDtor32, true) + Lines{"jmp L0"} +
           ReleaseOf("[ebp-0x10]", kDtor32, true) + ReleaseOf("[ebp-0x8]", kDtor32, false) + Lines{"L0:"}},
      {"a backward jump out of a loop body",
       {ir::oNewLabel, 0, ir::oLabel, 0, ir::oScopeBegin, ir::oLocalDtor, 0, d, 0, ir::oJmpLabel, 0, ir::oScopeEnd},
       Lines{"L0:"} + ReleaseOf("[ebp-0x8]", kDtor32, false) + Lines{"jmp L0"} +
           ReleaseOf("[ebp-0x8]", kDtor32, false)},
      {"oJmpIfFalse into a block releases the statement temporaries first",
       {ir::oNewLabel, 0, ir::oSaveTemp, 1, ir::oJmpIfFalse, 0, ir::oScopeBegin, ir::oScopeEnd, ir::oLabel, 0,
        ir::oReleaseTemps},
       Lines{"mov DWORD PTR [ebp-0x10],eax", "push eax"} + ReleaseOf("[ebp-0x10]", kDeref32, false) +
           Lines{"pop eax", "cmp eax,0x0", "je L0", "L0:"}},
      {"a tracked region: the mask word behind the frame",
       {ir::oInitMask, ir::oRegionClear, 0, ir::oRegionBegin, ir::oLocalDtor, 0, d, 0, ir::oRegionEnd, ir::oEnd},
       Lines{"push ebp", "mov ebp,esp", "sub esp,0x18", "xor eax,eax", "mov DWORD PTR [ebp-0x18],eax",
             "mov eax,DWORD PTR [ebp-0x18]", "and eax,0xfffffffe", "mov DWORD PTR [ebp-0x18],eax",
             "mov eax,DWORD PTR [ebp-0x18]", "or eax,0x1", "mov DWORD PTR [ebp-0x18],eax", "push eax",
             "mov eax,DWORD PTR [ebp-0x18]", "and eax,0x1", "je L0"} +
           ReleaseOf("[ebp-0x8]", kDtor32, false) +
           Lines{"L0:", "pop eax", "add esp,0x18", "mov esp,ebp", "pop ebp", "ret"}},
      {"an untracked region has no mask",
       {ir::oInitMask, ir::oRegionClear, 0, ir::oRegionBegin, ir::oRegionEnd},
       {"push ebp", "mov ebp,esp", "sub esp,0x14"}},
  };
  // The address line is written from kLogInfo on; this level keeps one such line per row out of
  // the test output.
  LogLevelScope quiet(kLogWarning);
  for (const Row& row : rows) {
    // Generate advances nextCode in the map, so a new map per row makes each one start at kBase.
    X86AddressMap map = Addresses();
    x86GeneratorFactory factory;
    X86Generator g(&factory, map);
    // Slots come before generation because the prologue and the offsets need the frame size; the
    // three give 20 bytes, the 0x14 in the rows.
    ThreeSlots(g);
    g.usesSave = row.usesSave;
    g.wideResult = row.wideResult;
    g.code = row.cells;
    int32_t size = 0;
    const TavroWord address = g.Generate(&size);
    ASSERT_NE(address, 0u) << row.name;
    EXPECT_EQ(address, reinterpret_cast<TavroWord>(g.CodeStart())) << row.name;
    EXPECT_EQ(size, g.CodeLength() + 8) << row.name;
    EXPECT_EQ(g.CodeBase(), kBase) << row.name;
    const std::vector<Instruction> listing = Listing(g);
    // Labels take their addresses from the actual listing, so a jump matches if it lands on the
    // instruction at the expected index, however the instructions are encoded.
    const Lines expected = Resolve(row.expected, g, listing), got = Texts(listing);
    EXPECT_EQ(got, expected) << row.name << "\n got:\n" << Joined(got) << " expected:\n" << Joined(expected);
  }
}

// Makes a generator for one stream. It works on the caller's map, so keep that alive while the
// generator is in use, and setup has to add its slots before Generate runs. The result of Generate
// is not checked, so a failure shows up in the caller's comparison.
std::unique_ptr<X86Generator> Generated(X86AddressMap& map, const Cells& cells, void (*setup)(Generator&) = nullptr) {
  auto g = std::make_unique<X86Generator>(nullptr, map);
  if (setup != nullptr) setup(*g);
  g->code = cells;
  g->Generate(nullptr);
  return g;
}

// With no slots the frame is empty, so both the sub of the prologue and the matching add of the
// epilogue disappear.
TEST(X86Generator, AnEmptyFrameHasNoSub) {
  X86AddressMap map = Addresses();
  auto g = Generated(map, {ir::oInitMask, ir::oEnd});
  EXPECT_EQ(Texts(*g), (Lines{"push ebp", "mov ebp,esp", "mov esp,ebp", "pop ebp", "ret"}));
  // Checks the bytes too, because mov ebp,esp has a second encoding, 8B EC, that objdump prints
  // the same way.
  EXPECT_EQ(std::vector<uint8_t>(g->CodeStart(), g->CodeStart() + 3), (std::vector<uint8_t>{0x55, 0x89, 0xE5}));
}

// A member function takes its receiver in ecx and removes its two stack
// arguments itself; with ebx saved the arguments sit 4 bytes higher.
TEST(X86Generator, AMemberFunctionWithTwoStackArgumentsReturnsWithRet8) {
  for (bool save : {false, true}) {
    X86AddressMap map = Addresses();
    auto g = std::make_unique<X86Generator>(nullptr, map);
    ThreeSlots(*g);
    g->usesSave = save;
    // Parameter position 1 marks the receiver, which arrives in ecx; 8 and 12 are stack offsets
    // counted from ebp without a saved ebx.
    g->code = {ir::oInitMask, ir::oStoreParam8, 0, 1, ir::oStoreParam8, 1, 8, ir::oStoreParam4, 2, 12, ir::oEnd};
    g->Generate(nullptr);
    const std::string first = save ? "[ebp+0xc]" : "[ebp+0x8]", second = save ? "[ebp+0x10]" : "[ebp+0xc]";
    Lines expected = {"push ebp"};
    if (save) expected.push_back("push ebx");
    expected = expected + Lines{"mov ebp,esp",
                                "sub esp,0x14",
                                "mov DWORD PTR [ebp-0x8],ecx",
                                "mov eax,DWORD PTR " + first,
                                "mov DWORD PTR [ebp-0x10],eax",
                                "mov eax,DWORD PTR " + second,
                                "mov DWORD PTR [ebp-0x14],eax",
                                "add esp,0x14",
                                "mov esp,ebp"};
    if (save) expected.push_back("pop ebx");
    expected = expected + Lines{"pop ebp", "ret 0x8"};
    EXPECT_EQ(Texts(*g), expected) << "ebx saved: " << save;
    EXPECT_TRUE(g->memberFunction);
    // The receiver takes no stack space, so two 4-byte arguments make 8. The word form also moves
    // 4 bytes here, which is why the offsets go from 8 to 12.
    EXPECT_EQ(g->stackArgumentBytes, 8);
    const uint8_t* end = g->CodeStart() + g->CodeLength();
    // C2 is ret with a 16-bit count, stored low byte first, hence 08 00.
    EXPECT_EQ(std::vector<uint8_t>(end - 3, end), (std::vector<uint8_t>{0xC2, 0x08, 0x00}));
  }
  // Without a receiver the caller removes the arguments: a plain ret.
  X86AddressMap map = Addresses();
  auto plain =
      Generated(map, {ir::oInitMask, ir::oStoreParam4, 0, 8, ir::oStoreParam4, 1, 12, ir::oEnd}, [](Generator& g) {
        g.AllocSlot(4, false);
        g.AllocSlot(4, false);
      });
  EXPECT_FALSE(plain->memberFunction);
  EXPECT_EQ(plain->CodeStart()[plain->CodeLength() - 1], 0xC3);
}

// The last operand of oCall tells the cases apart. With 0 the caller adds back 8 bytes for two
// pushes. With 1 the callee removes them, and although oBeginCall counts 3, the receiver travels
// in ecx, so two pushes appear.
TEST(X86Generator, APlainCallRemovesItsArgumentsAndAMemberCallDoesNot) {
  X86AddressMap map = Addresses();
  const int64_t f = static_cast<int64_t>(kF);
  auto g = Generated(
      map, {ir::oBeginCall, 2, ir::oValue, 1, ir::oPush, ir::oValue, 2, ir::oPush, ir::oCall,       f, 0,
            ir::oBeginCall, 3, ir::oValue, 1, ir::oPush, ir::oValue, 2, ir::oPush, ir::oLoadLocal8, 0, ir::oPushThis,
            ir::oCall,      f, 1},
      ThreeSlots);
  EXPECT_EQ(Texts(*g), (Lines{"push 0x1", "push 0x2", "call 0x20001000", "add esp,0x8", "push 0x1", "push 0x2",
                              "mov eax,DWORD PTR [ebp-0x8]", "mov ecx,eax", "call 0x20001000"}));
}

TEST(X86Generator, RetFollowedByEndHasOneEpilogue) {
  const Lines epilogue = {"push ebp", "mov ebp,esp", "inc eax", "mov esp,ebp", "pop ebp", "ret"};
  // The second stream puts oReleaseTemps between return and end; with no temporaries pending it
  // makes no code, and the end is still folded in.
  for (const Cells& cells : {Cells{ir::oInitMask, ir::oInc, ir::oRet, ir::oEnd},
                             Cells{ir::oInitMask, ir::oInc, ir::oRet, ir::oReleaseTemps, ir::oEnd},
                             Cells{ir::oInitMask, ir::oInc, ir::oEnd}}) {
    X86AddressMap map = Addresses();
    auto g = Generated(map, cells);
    EXPECT_EQ(Texts(*g), epilogue) << cells.size() << " cells";
  }
  // Two returns in a row are two epilogues: only an end is folded in.
  X86AddressMap map = Addresses();
  auto g = Generated(map, {ir::oInitMask, ir::oRet, ir::oRet});
  // Two prologue instructions and two epilogues of three make 8.
  EXPECT_EQ(Texts(*g).size(), 8u);
}

// Forty tracked regions: each has a bit of its own, in two mask words behind
// the other slots, cleared by the prologue and by the group's clear.
TEST(X86Generator, FortyRegionsEachGetTheirOwnMaskBit) {
  LogLevelScope quiet(kLogWarning);
  X86AddressMap map = Addresses();
  X86Generator g(nullptr, map);
  g.EmitInitMask();
  g.BeginGroup();
  std::vector<int32_t> slots;
  for (int r = 0; r < 40; ++r) {
    g.BeginRegion();
    // One slot with a destructor per region makes the region tracked; a region without one gets no
    // mask bit, as the last translation row shows.
    slots.push_back(g.AllocLocal(8, kDtor, false));
    g.EndRegion();
  }
  g.EndGroup();
  g.EmitEnd();
  ASSERT_NE(g.Generate(nullptr), 0u);
  // Forty bits need two 4-byte words, added behind the slots.
  const int32_t frame = g.frameSize + 8;
  const auto at = [](int32_t offset) { return "[ebp-" + Hex(static_cast<uint32_t>(offset)) + "]"; };
  const std::string mask0 = at(g.frameSize + 4), mask1 = at(g.frameSize + 8);
  Lines e = {"push ebp",
             "mov ebp,esp",
             "sub esp," + Hex(static_cast<uint32_t>(frame)),
             "xor eax,eax",
             "mov DWORD PTR " + mask0 + ",eax",
             "mov DWORD PTR " + mask1 + ",eax"};
  // The group clears the bits its regions own: all 32 in the first word, but bits 0 to 7 in the
  // second, so the second mask is 0xffffff00.
  e = e + Lines{"mov eax,DWORD PTR " + mask0, "and eax,0x0", "mov DWORD PTR " + mask0 + ",eax"};
  e = e + Lines{"mov eax,DWORD PTR " + mask1, "and eax,0xffffff00", "mov DWORD PTR " + mask1 + ",eax"};
  // Region r sets bit r % 32 of word r / 32; region 33 sets 0x2 in the second word.
  for (int r = 0; r < 40; ++r) {
    const std::string& m = r < 32 ? mask0 : mask1;
    e = e + Lines{"mov eax,DWORD PTR " + m, "or eax," + Hex(1u << (r % 32)), "mov DWORD PTR " + m + ",eax"};
  }
  // The value of the group is kept in the last slot allocated and loaded again at its end. It is
  // then pushed so that the releases, which use eax, cannot destroy it.
  const std::string group = at(g.slotOffsets.back());
  e = e + Lines{"mov DWORD PTR " + group + ",eax", "mov eax,DWORD PTR " + group, "push eax"};
  for (int r = 0; r < 40; ++r) {
    const std::string label = "L" + std::to_string(r);
    // A release runs if the region's bit is set, so a slot whose region was not reached is
    // skipped; je is taken when the and gives zero.
    e = e + Lines{"mov eax,DWORD PTR " + (r < 32 ? mask0 : mask1), "and eax," + Hex(1u << (r % 32)), "je " + label};
    e = e + ReleaseOf(at(g.slotOffsets[slots[r]]), kDtor32, false) + Lines{label + ":"};
  }
  e = e + Lines{"pop eax", "add esp," + Hex(static_cast<uint32_t>(frame)), "mov esp,ebp", "pop ebp", "ret"};
  const std::vector<Instruction> listing = Listing(g);
  const Lines expected = Resolve(e, g, listing), got = Texts(listing);
  EXPECT_EQ(got, expected) << "got:\n" << Joined(got);
}

// Link rewrites the relative call and the address load of each fixup with
// the callee's 32-bit code address from the map; the bytes are the same on
// every run because every address comes from the map.
TEST(X86Generator, LinkPatchesRelativeCallsAndAddressLoads) {
  LogLevelScope quiet(kLogWarning);
  X86AddressMap map = Addresses();
  x86GeneratorFactory factory;
  FunctionNode lambda;
  FunctionDef callee;
  X86Generator callee32(&factory, map);
  callee32.code = {ir::oInitMask, ir::oInc, ir::oEnd};
  // Link takes the callee's code address from here, so the callee is generated first; a call to a
  // function without code is left unpatched, as the next test shows.
  callee.code = callee32.Generate(nullptr);
  const uint32_t calleeBase = callee32.CodeBase();
  EXPECT_EQ(calleeBase, kBase);
  X86Generator lambda32(&factory, map);
  lambda32.code = {ir::oInitMask, ir::oDec, ir::oEnd};
  factory.lambdaCode[&lambda] = lambda32.Generate(nullptr);
  EXPECT_EQ(lambda32.CodeBase(), kBase + 16);  // behind the callee, on a 16-byte boundary

  X86Generator caller(&factory, map);
  caller.EmitInitMask();
  caller.EmitBeginCall();
  caller.EmitValue(3);
  caller.EmitPush();
  caller.EmitFuncRef(&callee);
  caller.EmitCallValue(0);
  caller.EmitFuncRef(&callee);  // not called: the address is loaded
  caller.Emit(ir::oLambdaRef, static_cast<int64_t>(reinterpret_cast<TavroWord>(&lambda)));
  caller.EmitEnd();
  ASSERT_NE(caller.Generate(nullptr), 0u);
  // One fixup for the call and one for each of the two address loads. codeOffset points at the
  // opcode, E8 for the relative call and B8 for mov eax with a constant.
  ASSERT_EQ(caller.callFixups.size(), 3u);
  const int32_t callAt = caller.callFixups[0].codeOffset;
  EXPECT_EQ(caller.CodeStart()[callAt], 0xE8);
  EXPECT_EQ(caller.CodeStart()[caller.callFixups[1].codeOffset], 0xB8);
  const std::vector<uint8_t> before(caller.CodeStart(), caller.CodeStart() + caller.CodeLength());
  caller.Link();
  EXPECT_TRUE(caller.callFixups.empty());
  uint32_t relative = 0;
  std::memcpy(&relative, caller.CodeStart() + callAt + 1, 4);
  // A relative call counts from the instruction after it, and the call is 5 bytes long, hence the
  // 5. The callee lies lower in memory, so the difference is negative and wraps in 32 bits.
  EXPECT_EQ(relative, calleeBase - (caller.CodeBase() + static_cast<uint32_t>(callAt)) - 5);
  EXPECT_EQ(Texts(caller), (Lines{"push ebp", "mov ebp,esp", "push 0x3", "call " + Hex(calleeBase), "add esp,0x4",
                                  "mov eax," + Hex(calleeBase), "mov eax," + Hex(lambda32.CodeBase()), "mov esp,ebp",
                                  "pop ebp", "ret"}));

  // The same stream in a fresh map gives the same bytes before Link.
  X86AddressMap again = Addresses();
  // The placeholder call is relative too, so its operand depends on where the code sits; the bytes
  // can match only from the same base.
  again.nextCode = caller.CodeBase();
  X86Generator twin(&factory, again);
  twin.code = caller.code;
  twin.Generate(nullptr);
  EXPECT_EQ(std::vector<uint8_t>(twin.CodeStart(), twin.CodeStart() + twin.CodeLength()), before);
}

TEST(X86Generator, LinkLeavesACallToAFunctionWithoutCodeAndSaysSo) {
  X86AddressMap map = Addresses();
  FunctionDef callee;  // never generated
  X86Generator g(nullptr, map);
  g.EmitBeginCall();
  g.EmitFuncRef(&callee);
  g.EmitCallValue(0);
  ASSERT_NE(g.Generate(nullptr), 0u);
  // Capturing starts after Generate, so the single line counted below comes from Link.
  TLogCapture log(kLogError);
  g.Link();
  EXPECT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(Texts(g), (Lines{"call 0x12345678"}));
}

TEST(X86Generator, TheAddressLineIsWrittenFromLevelTwo) {
  // kLogWarning lies below the threshold and expects no line; the other two expect exactly one.
  for (int32_t level : {kLogWarning, kLogInfo, kLogMax}) {
    LogLevelScope scope(level);
    TLogCapture log;
    X86AddressMap map = Addresses();
    X86Generator g(nullptr, map);
    g.code = {ir::oInc};
    const TavroWord address = g.Generate(nullptr);
    char line[32];
    // The width of 8 is a minimum: a host address that needs more digits is printed in full.
    std::snprintf(line, sizeof line, "%08lx", static_cast<unsigned long>(address));
    if (level < kLogInfo) {
      EXPECT_TRUE(log.lines.empty());
    } else {
      EXPECT_EQ(log.lines, Lines{line}) << "level " << level;
    }
  }
}

// Code that cannot be placed in the 32-bit machine is refused, not made
// with a wrong address.
TEST(X86Generator, UnmappedAddressesAndUnplacedLabelsFail) {
  struct Case {
    const char* name;
    Cells cells;
    // A part of the message that must occur in it; for an unmapped address, its hexadecimal
    // digits.
    const char* line;
  };
  const std::vector<Case> cases = {
      {"a native without a 32-bit address", {ir::oBeginCall, 0, ir::oCall, 0x7000'0000'7777, 0}, "700000007777"},
      {"static data without one", {ir::oValuePtr, 0x7000'0000'8888}, "700000008888"},
      {"a jump to a label never placed", {ir::oNewLabel, 0, ir::oJmpLabel, 0}, "label never placed"},
  };
  // At this level a successful Generate would write its address line, so exactly one captured line
  // shows that the failure message stands alone.
  LogLevelScope scope(kLogInfo);
  for (const Case& c : cases) {
    TLogCapture log;
    X86AddressMap map = Addresses();
    X86Generator g(nullptr, map);
    g.code = c.cells;
    // Starts at -1 so that the zero must have been written by the failing call.
    int32_t size = -1;
    EXPECT_EQ(g.Generate(&size), 0u) << c.name;
    EXPECT_EQ(size, 0) << c.name;
    EXPECT_EQ(g.codeAddress, 0u) << c.name;
    // A refused piece takes no space, so the next one would still begin at kBase.
    EXPECT_EQ(map.nextCode, kBase) << c.name;
    ASSERT_EQ(log.lines.size(), 1u) << c.name;
    EXPECT_NE(log.lines[0].find(c.line), std::string::npos) << log.lines[0];
  }
}

TEST(X86Generator, LinesGoToTheSinkWithTheirCodeOffset) {
  X86AddressMap map = Addresses();
  X86Generator g(nullptr, map);
  std::vector<LineRecord> lines;
  g.lineSink = &lines;
  g.code = {ir::oInitMask, ir::oLine, 3, ir::oInc, ir::oLine, 9, ir::oRet};
  g.Generate(nullptr);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].codePosition, 3);  // behind push ebp; mov ebp, esp
  EXPECT_EQ(lines[0].sourceLine, 3);
  // inc eax is one byte in 32-bit code, so the next line starts at 3 + 1.
  EXPECT_EQ(lines[1].codePosition, 4);
  EXPECT_EQ(lines[1].sourceLine, 9);
}

// Create hands over a generator that the caller must delete, here through unique_ptr. An
// X86Generator is made by naming its class, as at the end, even though it takes the same factory;
// its mode differs from that of the bytecode generators.
TEST(X86Generator, TheFactoryMakesOnlyBytecodeGenerators) {
  static_assert(x86GeneratorFactory::kInterpreter);
  x86GeneratorFactory factory;
  for (int k = 0; k < 3; ++k) {
    std::unique_ptr<Generator> g(factory.Create());
    EXPECT_NE(dynamic_cast<InterpreterGenerator*>(g.get()), nullptr);
    EXPECT_EQ(dynamic_cast<X86Generator*>(g.get()), nullptr);
    EXPECT_EQ(g->mode, Generator::kFirstByte);
  }
  X86AddressMap map;
  X86Generator x86(&factory, map);
  EXPECT_EQ(x86.mode, Generator::kByteAfter);
}

}  // namespace

}  // namespace x86_generator_test
