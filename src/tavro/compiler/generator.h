#pragma once
// The intermediate code of one function and the Generator that collects it.
// Nodes emit instructions into a Generator; a back end derived from it
// (InterpreterGenerator) lowers the finished stream. The Generator keeps the
// bookkeeping the emitters share: labels, frame slots, scopes, call blocks
// with their reordered argument sections, temporaries, value groups and
// conditional regions.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tavro/compiler/tavro_word.h"

class ClassDef;
class FunctionDef;
class INode;
struct bpType;
struct LineRecord;

namespace ir {

enum Opcode : int32_t {
  oRet = 1000,
  oInc = 1001,
  oDec = 1002,
  oSave = 1003,
  oRestore = 1004,
  oInitMask = 1005,
  oEnd = 1006,
  oLoadMemOffset4 = 1007,
  oLoadMemOffset8 = 1008,
  oNewLabel = 1009,
  oLabel = 1010,
  oFuncRef = 1011,
  oValuePtr = 1012,
  oValue = 1013,
  oValueFloat = 1014,
  oAdd = 1015,
  oSaveToP4 = 1016,
  oSaveToP8 = 1017,
  oLambdaRef = 1018,
  oSavePToE4 = 1019,
  oSavePToE8 = 1020,
  oPush = 1021,
  oBeginCall = 1022,
  oCallValue = 1023,
  oCall = 1024,
  oPushThis = 1025,
  oLoadResultPtr = 1026,
  oJmpLabel = 1027,
  oJmpIfNeq = 1028,
  oJmpIfGe = 1029,
  oJmpIfTrue = 1030,
  oJmpIfLeq = 1031,
  oJmpIfEq = 1032,
  oJmpIfFalse = 1033,
  oJmp = 1034,
  oStoreParam4 = 1035,
  oStoreParam8 = 1036,
  oNop2 = 1037,
  oLoadArg4 = 1038,
  oLoadArg8 = 1039,
  oLoadLocal4 = 1040,
  oLoadLocal8 = 1041,
  oSaveLocal4 = 1042,
  oSaveLocal8 = 1043,
  oLoadLocalPtr = 1044,
  oSetThis = 1045,
  oLocalDtor = 1046,
  oTempDtor = 1047,
  oScopeBegin = 1048,
  oScopeEnd = 1049,
  oRegionBegin = 1050,
  oRegionEnd = 1051,
  oRegionClear = 1052,
  oSaveTemp = 1053,
  oIncref = 1054,
  oIncrefWeak = 1055,
  oReleaseTemps = 1056,
  oThisOffset = 1057,
  oAnd = 1058,
  oNullCheck = 1059,
  oCheckWeak = 1060,
  oLine = 1061,
};

constexpr int32_t kFirstOpcode = oRet;
constexpr int32_t kLastOpcode = oLine;
// Stands in the operand of an open oBeginCall until its call closes.
constexpr int64_t kOpenCallCount = 9009;

// Operand cells that follow the opcode cell; -1 for a value that is no opcode.
int32_t OperandCount(int64_t cell);
// The opcode of a cell, or 0 when the cell holds no opcode.
int32_t OpcodeOf(int64_t cell);

}  // namespace ir

// Where an emitting node's value goes.
struct ResultDest {
  enum Kind : int32_t { kAnywhere = 0, kSlot = 1, kResultStorage = 2, kField = 3, kStatic = 4 };
  int32_t kind = kAnywhere;
  const bpType* type = nullptr;
  int32_t slot = 0;  // slot id (kSlot) or field offset (kField)
  bool wide = false;
  int32_t baseSlot = 0;
  TavroWord address = 0;  // kStatic
};

class Generator;

// The code-generation context of one compile run: makes the generator of
// each function and keeps the worklists of classes and functions that
// emitted code refers to, and the code address of every generated lambda.
class x86GeneratorFactory {
 public:
  // The token table: a node's first-token index gives its source line.
  // Empty for loaded scripts.
  std::vector<int32_t> tokenLines;
  std::vector<ClassDef*> classWorklist;
  std::vector<FunctionDef*> functionWorklist;
  std::unordered_map<const INode*, TavroWord> lambdaCode;
  // The generators of worklist functions that belong to no class.
  std::vector<std::shared_ptr<Generator>> ownedGenerators;

  // The interpreter flag. This 64-bit build cannot run the 32-bit code of
  // X86Generator, so the flag is a constant and every generator is an
  // InterpreterGenerator.
  static constexpr bool kInterpreter = true;
  Generator* Create();
};

class Generator {
 public:
  enum Mode : int32_t { kFirstByte = 0, kByteAfter = 1 };

  explicit Generator(x86GeneratorFactory* factory, Mode mode = kFirstByte);
  virtual ~Generator();
  Generator(const Generator&) = delete;
  Generator& operator=(const Generator&) = delete;

  // Lowers the finished stream; `size` receives the code size. Returns the code address.
  virtual TavroWord Generate(int32_t* size) = 0;
  // Patches the references between functions once every one has code.
  virtual void Link() = 0;

  // Emission primitives.
  void Emit0(int32_t opcode);
  void Emit(int32_t opcode, int64_t operand);
  void Emit2(int32_t opcode, int64_t a, int64_t b);
  void Emit3(int32_t opcode, int64_t a, int64_t b, int64_t c);
  // Closes the innermost call block and appends the call; `b` only when hasB.
  void EmitCombined(int32_t opcode, int64_t a, int64_t b, bool hasB);

  // Bookkeeping.
  int32_t NewLabel();
  int32_t AllocSlot(int32_t size, bool temporary);
  void ReleaseSlots(bool temporaries);
  void BeginScope();
  void EndScope();
  void EndStatement();
  int32_t AllocTemp(int32_t size, TavroWord destructor, bool wide);
  int32_t AllocLocal(int32_t size, TavroWord destructor, bool wide);
  int32_t AllocTempFor(const bpType& type);
  int32_t AllocLocalFor(const bpType& type);
  int32_t SaveAsTemp();
  void BeginGroup();
  void EndGroup();
  void BeginRegion();
  void EndRegion();
  void StoreToField(int32_t fieldOffset, int32_t objectSlot, bool fourByte);
  void EmitFuncRef(FunctionDef* function);
  void EmitLine(int32_t tokenIndex);

  // One-instruction wrappers.
  void EmitLoadLocal(int32_t slot, bool fourByte) { Emit(fourByte ? ir::oLoadLocal4 : ir::oLoadLocal8, slot); }
  void EmitSaveLocal(int32_t slot, bool fourByte) { Emit(fourByte ? ir::oSaveLocal4 : ir::oSaveLocal8, slot); }
  void EmitLoadArg(int32_t index, bool fourByte) { Emit(fourByte ? ir::oLoadArg4 : ir::oLoadArg8, index); }
  void EmitLoadMemOffset(int32_t offset, bool fourByte) {
    Emit(fourByte ? ir::oLoadMemOffset4 : ir::oLoadMemOffset8, offset);
  }
  void EmitSaveToP(bool fourByte) {
    usesSave = true;
    Emit(fourByte ? ir::oSaveToP4 : ir::oSaveToP8, 1);
  }
  void EmitSave() {
    usesSave = true;
    Emit(ir::oSave, 0);
  }
  void EmitValue(int32_t value) { Emit(ir::oValue, value); }
  void EmitValueFloat(float value);
  void EmitValuePtr(TavroWord pointer) { Emit(ir::oValuePtr, static_cast<int64_t>(pointer)); }
  // The address of a literal's bits, which nothing writes: a back end may
  // read them while it lowers. Any other address (a static's) is read when
  // the code runs.
  void EmitLiteralPtr(TavroWord pointer) {
    literalAddresses.insert(pointer);
    EmitValuePtr(pointer);
  }
  void EmitLoadLocalPtr(int32_t slot) { Emit(ir::oLoadLocalPtr, slot); }
  void EmitAdd(int32_t constant) { Emit(ir::oAdd, constant); }
  void EmitAnd(int32_t mask) { Emit(ir::oAnd, mask); }
  void EmitThisOffset(int32_t offset) { Emit(ir::oThisOffset, offset); }
  void EmitLabel(int32_t label) { Emit(ir::oLabel, label); }
  void EmitJump(int32_t label) { Emit(ir::oJmpLabel, label); }
  void EmitJumpIfFalse(int32_t label) { Emit(ir::oJmpIfFalse, label); }
  void EmitJumpIfTrue(int32_t label) { Emit(ir::oJmpIfTrue, label); }
  void EmitJumpIfEq(int32_t constant, int32_t label) { Emit2(ir::oJmpIfEq, constant, label); }
  void EmitJumpIfNeq(int32_t constant, int32_t label) { Emit2(ir::oJmpIfNeq, constant, label); }
  void EmitJumpIfGe(int32_t slot, int32_t label) { Emit2(ir::oJmpIfGe, slot, label); }
  void EmitJumpIfLeq(int32_t slot, int32_t label) { Emit2(ir::oJmpIfLeq, slot, label); }
  void EmitJmp(TavroWord address) { Emit(ir::oJmp, static_cast<int64_t>(address)); }
  void EmitPush() { Emit0(ir::oPush); }
  void EmitPushThis() { Emit0(ir::oPushThis); }
  void EmitBeginCall() { Emit0(ir::oBeginCall); }
  void EmitCall(TavroWord native, int32_t thisFlag) { Emit2(ir::oCall, static_cast<int64_t>(native), thisFlag); }
  void EmitCallValue(int32_t thisFlag) { Emit(ir::oCallValue, thisFlag); }
  void EmitInc() { Emit0(ir::oInc); }
  void EmitIncref() { Emit0(ir::oIncref); }
  void EmitIncrefWeak() { Emit0(ir::oIncrefWeak); }
  void EmitNullCheck() { Emit0(ir::oNullCheck); }
  void EmitCheckWeak() { Emit0(ir::oCheckWeak); }
  void EmitLoadResultPtr() { Emit0(ir::oLoadResultPtr); }
  void EmitInitMask() { Emit0(ir::oInitMask); }
  void EmitEnd() { Emit0(ir::oEnd); }

  struct SlotRecord {
    int32_t endOffset = 0;
    int32_t size = 0;
    int32_t depth = 0;
    bool temporary = false;
  };

  Mode mode;
  x86GeneratorFactory* factory;
  std::vector<LineRecord>* lineSink = nullptr;
  const std::vector<int32_t>* lineTable = nullptr;
  std::vector<int32_t> groupStack;
  std::vector<std::vector<int32_t>> groups;
  std::vector<int32_t> scopedSlots;
  std::vector<int32_t> tempSlots;
  std::vector<SlotRecord> slots;
  std::vector<int32_t> slotOffsets;
  std::vector<bool> freeWords;
  int32_t scopeDepth = 0;
  bool wideResult = false;
  bool hasThis = false;
  int32_t frameSize = 0;
  int32_t labelCounter = -1;
  std::vector<int64_t> code;
  std::vector<std::vector<std::vector<int64_t>>> callBlocks;
  std::vector<int32_t> pushCounts;
  std::vector<int32_t> countCells;
  int32_t regionCounter = 0;
  std::vector<int32_t> regionStack;
  std::vector<bool> trackedRegions;
  bool usesSave = false;
  std::unordered_set<TavroWord> literalAddresses;  // given by EmitLiteralPtr

  // The back end's link records: a direct call or code-address load at a
  // code offset, and the function it refers to.
  struct CallFixup {
    int32_t codeOffset = 0;
    const INode* callee = nullptr;
  };
  std::vector<CallFixup> callFixups;
  // The code address of a fixup's callee: a FunctionDef's `code`, a lambda's
  // from the factory; 0 while it has none.
  TavroWord CalleeCode(const INode* callee) const;

 private:
  std::vector<int64_t>& Destination();
  void Append(std::initializer_list<int64_t> cells);
  void TrackInnermostRegion();
};
