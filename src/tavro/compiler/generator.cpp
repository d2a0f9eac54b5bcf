/*
 * Collects one function's intermediate code as a flat run of 64-bit cells, each opcode followed by
 * its operands. Cells go to `code`, or, while a call is open, to the section of the innermost call
 * block that is being filled; closing the call reorders those sections and hands them to the
 * enclosing stream. Frame space is given out as slot ids, which the scope and statement ends
 * release for reuse. Functions met on the way are queued in the factory's worklists.
 */
#include "tavro/compiler/generator.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/interpreter_generator.h"
#include "tavro/compiler/type_record.h"

namespace ir {

// Cells carry no tag: an operand of 1024 also reads as oCall. A reader has to step from a known
// opcode by OperandCount. The range test comes before the narrowing, so a pointer whose low half
// resembles an opcode gives 0.
int32_t OpcodeOf(int64_t cell) {
  if (cell < kFirstOpcode || cell > kLastOpcode) return 0;
  return static_cast<int32_t>(cell);
}

int32_t OperandCount(int64_t cell) {
  switch (OpcodeOf(cell)) {
    case 0:
      return -1;
    case oRet:
    case oInc:
    case oDec:
    case oRestore:
    case oInitMask:
    case oEnd:
    case oSavePToE4:
    case oSavePToE8:
    case oPush:
    case oPushThis:
    case oLoadResultPtr:
    case oSetThis:
    case oScopeBegin:
    case oScopeEnd:
    case oRegionBegin:
    case oRegionEnd:
    case oIncref:
    case oIncrefWeak:
    case oReleaseTemps:
    case oNullCheck:
    case oCheckWeak:
      return 0;
    case oLocalDtor:
    case oTempDtor:
      return 3;
    case oCall:
    case oJmpIfNeq:
    case oJmpIfGe:
    case oJmpIfLeq:
    case oJmpIfEq:
    case oStoreParam4:
    case oStoreParam8:
    case oNop2:
      return 2;
    // An opcode not listed above counts as having one operand, so a new one of another length
    // needs its own case, or readers lose step.
    default:
      return 1;
  }
}

}  // namespace ir

Generator* x86GeneratorFactory::Create() {
  static_assert(kInterpreter, "machine code cannot run in this build");
  return new InterpreterGenerator(this);
}

Generator::Generator(x86GeneratorFactory* owner, Mode generatorMode) : mode(generatorMode), factory(owner) {
  // The table stays the factory's, so the factory must outlive this generator.
  if (factory != nullptr) lineTable = &factory->tokenLines;
}

Generator::~Generator() = default;

std::vector<int64_t>& Generator::Destination() {
  if (callBlocks.empty()) return code;
  return callBlocks.back().back();
}

void Generator::Append(std::initializer_list<int64_t> cells) {
  std::vector<int64_t>& dest = Destination();
  dest.insert(dest.end(), cells);
}

void Generator::Emit0(int32_t opcode) {
  switch (opcode) {
    case ir::oBeginCall: {
      // Fetched before the new block opens: the opcode and its count cell belong to the enclosing
      // stream, and countCells holds an index into that stream. Calls must therefore close
      // innermost first.
      std::vector<int64_t>& dest = Destination();
      dest.push_back(opcode);
      countCells.push_back(static_cast<int32_t>(dest.size()));
      dest.push_back(ir::kOpenCallCount);
      pushCounts.push_back(0);
      // The block starts with one empty section, so EmitCombined can rely on n - 1 not wrapping.
      callBlocks.emplace_back(1);
      return;
    }
    // A push ends the current section, with its own opcode as the last cell, and opens the next.
    // It needs an open call.
    case ir::oPush:
    case ir::oPushThis: {
      auto& block = callBlocks.back();
      block.back().push_back(opcode);
      // The receiver's section goes in front of the hidden result address,
      // so the callee receives the receiver first.
      if (opcode == ir::oPushThis && block.size() == 2) std::swap(block[0], block[1]);
      block.emplace_back();
      ++pushCounts.back();
      return;
    }
    default:
      Append({opcode});
  }
}

void Generator::Emit(int32_t opcode, int64_t operand) {
  if (opcode == ir::oCallValue) {
    EmitCombined(opcode, operand, 0, false);
    return;
  }
  if (opcode == ir::oSave || opcode == ir::oSaveToP4 || opcode == ir::oSaveToP8) usesSave = true;
  Append({opcode, operand});
}

void Generator::Emit2(int32_t opcode, int64_t a, int64_t b) {
  if (opcode == ir::oCall) {
    EmitCombined(opcode, a, b, true);
    return;
  }
  Append({opcode, a, b});
}

void Generator::Emit3(int32_t opcode, int64_t a, int64_t b, int64_t c) { Append({opcode, a, b, c}); }

// For two arguments the sections [a, push] [b, push] [callee] leave as b, push, a, push, callee,
// followed by the call. The block is popped before Destination is asked, so the cells land in the
// stream that holds this call's oBeginCall and the placeholder there can be replaced by the push
// count.
void Generator::EmitCombined(int32_t opcode, int64_t a, int64_t b, bool hasB) {
  std::vector<std::vector<int64_t>> block = std::move(callBlocks.back());
  callBlocks.pop_back();
  std::vector<int64_t>& dest = Destination();
  // The last argument is pushed first; the callee code comes last.
  const size_t n = block.size();
  for (size_t k = n - 1; k-- > 0;) dest.insert(dest.end(), block[k].begin(), block[k].end());
  dest.insert(dest.end(), block[n - 1].begin(), block[n - 1].end());
  dest[countCells.back()] = pushCounts.back();
  countCells.pop_back();
  pushCounts.pop_back();
  dest.push_back(opcode);
  dest.push_back(a);
  if (hasB) dest.push_back(b);
}

int32_t Generator::NewLabel() {
  ++labelCounter;
  Emit(ir::oNewLabel, labelCounter);
  return labelCounter;
}

// First fit over freeWords, which has one flag per 4-byte frame word; the frame grows only when no
// run fits. With frameSize 4, an 8-byte slot skips word 1, takes words 2 and 3 and leaves
// frameSize 16; its offset is 8 in kFirstByte mode and 16 in kByteAfter mode.
int32_t Generator::AllocSlot(int32_t size, bool temporary) {
  const int32_t words = (size + 3) / 4;
  // A slot of a word or more starts at an even frame word.
  const int32_t align = size >= 8 ? 2 : 1;
  int32_t found = -1;
  const int32_t total = static_cast<int32_t>(freeWords.size());
  for (int32_t w = 0; w + words <= total && found < 0; w += align) {
    int32_t k = 0;
    while (k < words && freeWords[w + k]) ++k;
    if (k == words) found = w;
  }
  int32_t offset = 0;
  if (found >= 0) {
    for (int32_t k = 0; k < words; ++k) freeWords[found + k] = false;
    offset = mode == kFirstByte ? found * 4 : found * 4 + size;
  } else {
    int32_t start = frameSize / 4;
    if (start % align != 0) {
      freeWords.push_back(true);  // the padding word stays free for a 4-byte slot
      ++start;
    }
    freeWords.resize(start + words, false);
    frameSize = (start + words) * 4;
    offset = mode == kFirstByte ? start * 4 : frameSize;
  }
  SlotRecord record;
  record.endOffset = mode == kFirstByte ? offset + size : offset;
  record.size = size;
  record.depth = scopeDepth;
  record.temporary = temporary;
  slots.push_back(record);
  // Runs parallel to `slots`; both are indexed by the slot id, and reused words still get a new
  // id.
  slotOffsets.push_back(offset);
  const int32_t id = static_cast<int32_t>(slots.size()) - 1;
  (temporary ? tempSlots : scopedSlots).push_back(id);
  return id;
}

namespace {

void FreeWordsOf(const Generator::SlotRecord& record, int32_t offset, Generator::Mode mode,
                 std::vector<bool>& freeWords) {
  // The division also absorbs rounding: a 6-byte slot grown at word 2 has the offset 16 in
  // kByteAfter mode, and (16 - 6) / 4 is 2 again.
  const int32_t first = (mode == Generator::kFirstByte ? offset : offset - record.size) / 4;
  for (int32_t k = 0; k < (record.size + 3) / 4; ++k) freeWords[first + k] = true;
}

}  // namespace

void Generator::ReleaseSlots(bool temporaries) {
  if (temporaries) {
    for (int32_t id : tempSlots) FreeWordsOf(slots[id], slotOffsets[id], mode, freeWords);
    tempSlots.clear();
    return;
  }
  std::vector<int32_t> kept;
  for (int32_t id : scopedSlots) {
    if (slots[id].depth > scopeDepth) {
      FreeWordsOf(slots[id], slotOffsets[id], mode, freeWords);
    } else {
      kept.push_back(id);
    }
  }
  scopedSlots = std::move(kept);
}

void Generator::BeginScope() {
  Emit0(ir::oScopeBegin);
  ++scopeDepth;
}

void Generator::EndScope() {
  Emit0(ir::oScopeEnd);
  // The depth drops first, because ReleaseSlots frees the slots deeper than the current depth.
  --scopeDepth;
  ReleaseSlots(false);
}

void Generator::EndStatement() {
  Emit0(ir::oReleaseTemps);
  ReleaseSlots(true);
}

void Generator::TrackInnermostRegion() {
  if (!regionStack.empty()) trackedRegions[regionStack.back()] = true;
}

int32_t Generator::AllocTemp(int32_t size, TavroWord destructor, bool wide) {
  const int32_t slot = AllocSlot(size, true);
  if (destructor != 0) {
    TrackInnermostRegion();
    Emit3(ir::oTempDtor, slot, static_cast<int64_t>(destructor), wide ? 1 : 0);
  }
  return slot;
}

int32_t Generator::AllocLocal(int32_t size, TavroWord destructor, bool wide) {
  const int32_t slot = AllocSlot(size, false);
  if (destructor != 0) {
    TrackInnermostRegion();
    Emit3(ir::oLocalDtor, slot, static_cast<int64_t>(destructor), wide ? 1 : 0);
  }
  return slot;
}

int32_t Generator::AllocTempFor(const bpType& type) {
  return AllocTemp(type.SizeOf(), reinterpret_cast<TavroWord>(type.GetReleaseFunction(false, false)), type.IsWide());
}

int32_t Generator::AllocLocalFor(const bpType& type) {
  // A ref local holds a pointer it does not own: a plain word slot.
  if (type.isRef) return AllocSlot(8, false);
  return AllocLocal(type.SizeOf(), reinterpret_cast<TavroWord>(type.GetReleaseFunction(false, false)), type.IsWide());
}

// The slot is a scoped one, so it outlasts EndStatement and is freed with its scope.
int32_t Generator::SaveAsTemp() {
  const int32_t slot = AllocSlot(8, false);
  TrackInnermostRegion();
  Emit(ir::oSaveTemp, slot);
  return slot;
}

// Only an outermost group gets a new entry; nested ones push the same index. The operand is read
// before the entry is added, so the third group is given 2.
void Generator::BeginGroup() {
  if (groupStack.empty()) {
    Emit(ir::oRegionClear, static_cast<int64_t>(groups.size()));
    groups.emplace_back();
  }
  groupStack.push_back(static_cast<int32_t>(groups.size()) - 1);
}

void Generator::EndGroup() {
  groupStack.pop_back();
  const int32_t slot = AllocSlot(8, false);
  Emit(ir::oSaveLocal8, slot);
  Emit(ir::oLoadLocal8, slot);
}

void Generator::BeginRegion() {
  Emit0(ir::oRegionBegin);
  if (!groups.empty()) groups.back().push_back(regionCounter);
  regionStack.push_back(regionCounter);
  if (static_cast<int32_t>(trackedRegions.size()) <= regionCounter) trackedRegions.resize(regionCounter + 1, false);
  trackedRegions[regionCounter] = false;
  ++regionCounter;
}

void Generator::EndRegion() {
  Emit0(ir::oRegionEnd);
  regionStack.pop_back();
}

// Loading the object's address overwrites the current value, so it is parked first and restored
// last, which leaves it as the result of the store.
void Generator::StoreToField(int32_t fieldOffset, int32_t objectSlot, bool fourByte) {
  usesSave = true;
  Emit(ir::oSave, 0);
  Emit(ir::oLoadLocal8, objectSlot);
  Emit(ir::oAdd, fieldOffset);
  Emit0(fourByte ? ir::oSavePToE4 : ir::oSavePToE8);
  Emit0(ir::oRestore);
}

// A member queues its whole class, a free function only itself, each once. The operand is the
// definition's address, since its code may not exist yet.
void Generator::EmitFuncRef(FunctionDef* function) {
  if (factory != nullptr) {
    if (function->owner != nullptr) {
      auto& list = factory->classWorklist;
      if (std::find(list.begin(), list.end(), function->owner) == list.end()) list.push_back(function->owner);
    } else {
      auto& list = factory->functionWorklist;
      if (std::find(list.begin(), list.end(), function) == list.end()) list.push_back(function);
    }
  }
  Emit(ir::oFuncRef, static_cast<int64_t>(reinterpret_cast<TavroWord>(function)));
}

void Generator::EmitLine(int32_t tokenIndex) {
  if (lineTable == nullptr || tokenIndex < 0 || tokenIndex >= static_cast<int32_t>(lineTable->size())) return;
  Emit(ir::oLine, (*lineTable)[tokenIndex]);
}

TavroWord Generator::CalleeCode(const INode* callee) const {
  if (callee == nullptr) return 0;
  if (callee->kind == kFunctionDef) return static_cast<const FunctionDef*>(callee)->code;
  if (factory == nullptr) return 0;
  // A plain find: indexing the map would add an entry for the missing lambda.
  auto found = factory->lambdaCode.find(callee);
  return found != factory->lambdaCode.end() ? found->second : 0;
}

// Keeps the bit pattern instead of converting: 1.0f is stored as 1065353216.
void Generator::EmitValueFloat(float value) {
  int32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  Emit(ir::oValueFloat, bits);
}
