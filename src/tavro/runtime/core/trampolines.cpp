/*
 * Generates the native entry points that connect C++ virtual calls with script functions. A
 * trampoline reads the locator in front of the receiver's vtable, works out the complete object
 * and the function in its slot, and runs that bytecode; a forwarder goes the other way and calls
 * whatever the receiver's vtable holds. Both are templates instantiated per slot and argument
 * count, and their addresses are collected in two tables built on first request. Own-table
 * functions come from a map that must be filled through SetOwnTableFunctions before a trampoline
 * of that class runs.
 */
#include "tavro/runtime/core/trampolines.h"

#include <array>
#include <memory>
#include <unordered_map>
#include <utility>

#include "tavro/compiler/class_records.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/runtime_hooks.h"

namespace {

// Turns each index of a pack into one word parameter, so a sequence of three indices yields a
// function taking three words after the receiver.
template <size_t>
using Word = TavroWord;

std::unordered_map<const ClassDef*, std::vector<FunctionDef*>>& OwnTables() {
  static std::unordered_map<const ClassDef*, std::vector<FunctionDef*>> tables;
  return tables;
}

// The tables found last, by class: a loop calls through a few classes again
// and again (closures calling closures, a virtual call per element).
// Forgotten whenever the tables change; a map's values keep their places.
struct LastTable {
  const ClassDef* cls = nullptr;
  const std::vector<FunctionDef*>* table = nullptr;
};
// Each class address maps to one entry, so two classes that share an entry displace each other and
// fall back to the map.
constexpr size_t kLastTables = 16;
LastTable gLastTables[kLastTables];

void ForgetLastTables() {
  for (LastTable& last : gLastTables) last = LastTable();
}

// The low four address bits are dropped before the modulo: a class at 0x1230 uses entry 3. The
// table check matters for a null class, which would otherwise match an empty entry. A class that
// isn't found is not remembered.
const std::vector<FunctionDef*>* OwnTableOf(const ClassDef* cls) {
  LastTable& last = gLastTables[(reinterpret_cast<uintptr_t>(cls) >> 4) % kLastTables];
  if (cls == last.cls && last.table != nullptr) return last.table;
  const auto found = OwnTables().find(cls);
  if (found == OwnTables().end()) return nullptr;
  last.cls = cls;
  last.table = &found->second;
  return last.table;
}

const TavroWord* VtableOf(TavroWord object) { return *reinterpret_cast<const TavroWord* const*>(object); }

// The code of the function in `slot` of the receiver's table, and the
// complete object.
TavroWord SlotCode(TavroWord receiver, int32_t slot, TavroWord& complete) {
  // The locator stands one word before slot 0. Its offset leads from an interface pointer back to
  // the object: a receiver 16 bytes in, with offset 16, gives the object's start.
  const auto* locator = reinterpret_cast<const TavroObjectLocator*>(VtableOf(receiver)[-1]);
  complete = receiver - static_cast<TavroWord>(locator->offset);
  const ClassDef* cls = locator->cls;
  const FunctionDef* f = nullptr;
  // Index 0 is the class's own table; index n is entry n - 1 of vtableEntries. The casts to size_t
  // make a negative slot fail the bounds check as well.
  if (locator->index == 0) {
    const std::vector<FunctionDef*>* table = OwnTableOf(cls);
    if (table != nullptr && static_cast<size_t>(slot) < table->size()) f = (*table)[slot];
  } else if (cls != nullptr && static_cast<size_t>(locator->index - 1) < cls->vtableEntries.size()) {
    const auto& entries = cls->vtableEntries[locator->index - 1];
    if (static_cast<size_t>(slot) < entries.size()) f = entries[slot];
  }
  // Linking puts a trampoline only where a function has code.
  if (f == nullptr || f->code == 0) ScriptFail("an interface slot without script code");
  return f->code;
}

template <int32_t Slot, size_t... I>
TavroWord Trampoline(TavroWord receiver, Word<I>... args) {
  TavroWord complete = 0;
  const TavroWord code = SlotCode(receiver, Slot, complete);
  // Argument k at first[1 - k]: the words in reverse, the object last.
  TavroWord words[sizeof...(I) + 1] = {};
  const TavroWord in[] = {complete, args...};
  // With arguments a and b, words becomes {b, a, complete}, and the interpreter gets the address
  // of the last element and reads downwards from it.
  for (size_t k = 0; k <= sizeof...(I); ++k) words[sizeof...(I) - k] = in[k];
  return InterpretFrom(code, &words[sizeof...(I)]).e;
}

template <int32_t Slot, size_t... I>
TavroWord Forwarder(TavroWord receiver, Word<I>... args) {
  if (receiver == 0) NullCheckFail();
  using Entry = TavroWord (*)(TavroWord, Word<I>...);
  // The receiver goes on unadjusted, because the code found in the slot expects the pointer whose
  // vtable it stands in.
  return reinterpret_cast<Entry>(VtableOf(receiver)[Slot])(receiver, args...);
}

using Table = std::array<std::array<TavroWord, kTrampolineMaxArgs + 1>, kTrampolineSlots>;

// Fills one row: column Count holds the functions taking Count words after the receiver. The inner
// lambda exists to expand Count into the index pack both templates need.
template <int32_t Slot, size_t... N>
void FillSlot(Table& trampolines, Table& forwarders, std::index_sequence<N...>) {
  auto one = [&]<size_t Count>() {
    [&]<size_t... I>(std::index_sequence<I...>) {
      trampolines[Slot][Count] = reinterpret_cast<TavroWord>(&Trampoline<Slot, I...>);
      forwarders[Slot][Count] = reinterpret_cast<TavroWord>(&Forwarder<Slot, I...>);
    }
    (std::make_index_sequence<Count>());
  };
  (one.template operator()<N>(), ...);
}

// Instantiates 11 slots times 9 argument counts (0 to 8), so 99 trampolines and 99 forwarders.
template <int32_t... S>
std::pair<Table, Table> MakeTables(std::integer_sequence<int32_t, S...>) {
  std::pair<Table, Table> tables{};
  (FillSlot<S>(tables.first, tables.second, std::make_index_sequence<kTrampolineMaxArgs + 1>()), ...);
  return tables;
}

TavroWord ResolveSlot(TavroWord receiver, int32_t slot, TavroWord* complete) {
  return SlotCode(receiver, slot, *complete);
}

// The interpreter enters a trampoline's function in its own loop instead of
// calling the trampoline, so script calls through vtables nest no native runs.
const std::pair<Table, Table>& Tables() {
  // Registration happens inside the one-time initialisation, so the interpreter knows every
  // trampoline before its address is handed out. Forwarders are not registered.
  static const std::pair<Table, Table> tables = [] {
    std::pair<Table, Table> made = MakeTables(std::make_integer_sequence<int32_t, kTrampolineSlots>());
    for (int32_t slot = 0; slot < kTrampolineSlots; ++slot)
      for (TavroWord entry : made.first[static_cast<size_t>(slot)]) RegisterScriptTrampoline(entry, slot, &ResolveSlot);
    return made;
  }();
  return tables;
}

// Checked before the tables are touched. Eight words are still valid, since each row has nine
// columns.
bool InTable(int32_t slot, int32_t words) {
  return slot >= 0 && slot < kTrampolineSlots && words >= 0 && words <= kTrampolineMaxArgs;
}

}  // namespace

TavroWord TrampolineFor(int32_t slot, int32_t argumentWords) {
  return InTable(slot, argumentWords) ? Tables().first[slot][argumentWords] : 0;
}

TavroWord ForwarderFor(int32_t slot, int32_t argumentWords) {
  return InTable(slot, argumentWords) ? Tables().second[slot][argumentWords] : 0;
}

// With three parameters, a plain result needs two words after the receiver, and a wide one needs
// three because the result address is added. A count of 0 without a wide result becomes -1 and
// yields 0.
TavroWord GetInterfaceTrampoline(int32_t slot, int32_t paramCount, bool wideResult) {
  return TrampolineFor(slot, wideResult ? paramCount : paramCount - 1);
}

void SetOwnTableFunctions(const ClassDef* cls, std::vector<FunctionDef*> functions) {
  ForgetLastTables();
  OwnTables()[cls] = std::move(functions);
}

// The remembered entries point into the map's vectors, which clearing destroys, so they have to go
// along with it.
void ForgetOwnTableFunctions() {
  ForgetLastTables();
  OwnTables().clear();
}
