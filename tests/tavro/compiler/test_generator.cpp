// The Generator: call blocks and their section order, slots and frame words,
// scopes, labels, value groups and regions, and the emission helpers.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/generator.h"
#include "tavro/compiler/interpreter_generator.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/type_record.h"

namespace generator_test {

namespace {

using Cells = std::vector<int64_t>;
// Both addresses need more than 32 bits, so a cell that kept just the low half would not compare
// equal.
constexpr int64_t kF = 0x7000'1234'5678;  // a native address
constexpr int64_t kG = 0x7000'0000'0040;

// The cell after oBeginCall holds the number of argument words. Ending the call must also take its
// entry off both callBlocks and countCells, or an enclosing call would go on with the wrong block.
TEST(Generator, CallWithoutArgumentsHasOneSectionAndCountZero) {
  x86GeneratorFactory factory;
  InterpreterGenerator g(&factory);
  g.EmitBeginCall();
  g.EmitValuePtr(kF);
  g.EmitCallValue(0);
  EXPECT_EQ(g.code, (Cells{ir::oBeginCall, 0, ir::oValuePtr, kF, ir::oCallValue, 0}));
  EXPECT_TRUE(g.callBlocks.empty());
  EXPECT_TRUE(g.countCells.empty());
}

// The sections are emitted as result address, receiver, 7, 8 and come out as 8, 7, result address,
// receiver. The receiver goes last although it was not emitted first. The callee's address stays
// behind all pushes, and the count of 4 includes the hidden word.
TEST(Generator, MemberCallWithWideResultPushesReceiverLast) {
  x86GeneratorFactory factory;
  InterpreterGenerator g(&factory);
  g.EmitBeginCall();
  g.EmitLoadLocalPtr(5);  // the hidden result address
  g.EmitPush();
  g.EmitLoadLocal(1, false);  // the receiver
  g.EmitPushThis();
  g.EmitValue(7);  // first argument
  g.EmitPush();
  g.EmitValue(8);  // second argument
  g.EmitPush();
  g.EmitValuePtr(kF);
  g.EmitCallValue(1);
  EXPECT_EQ(g.code, (Cells{ir::oBeginCall, 4, ir::oValue, 8, ir::oPush, ir::oValue, 7, ir::oPush, ir::oLoadLocalPtr, 5,
                           ir::oPush, ir::oLoadLocal8, 1, ir::oPushThis, ir::oValuePtr, kF, ir::oCallValue, 1}));
}

TEST(Generator, NestedCallIsFlattenedIntoItsArgumentSection) {
  x86GeneratorFactory factory;
  InterpreterGenerator g(&factory);
  g.EmitBeginCall();
  // Opens the inner call while the outer one is still collecting its first argument. Once
  // finished, the whole inner call moves as one piece with the push that follows it, so the 2 ends
  // up in front of it. The counts stay separate: 2 for f, 1 for g.
  g.EmitBeginCall();  // f(g(1), 2)
  g.EmitValue(1);
  g.EmitPush();
  g.EmitCall(kG, 0);
  g.EmitPush();
  g.EmitValue(2);
  g.EmitPush();
  g.EmitCall(kF, 0);
  EXPECT_EQ(g.code, (Cells{ir::oBeginCall, 2, ir::oValue, 2, ir::oPush, ir::oBeginCall, 1, ir::oValue, 1, ir::oPush,
                           ir::oCall, kG, 0, ir::oPush, ir::oCall, kF, 0}));
}

// With kFirstByte an offset is the slot's first byte, with kByteAfter the byte behind its end. So
// d, at bytes 8 to 15, is 8 in one mode and 16 in the other. The layout is the same in both.
TEST(Generator, SlotsReuseTheLowestFreeWordsAndAlignWordSlots) {
  struct Case {
    Generator::Mode mode;
    std::vector<int32_t> expected;  // offsets of the slots a, b, c, d, e below
  };
  for (const Case& c : {Case{Generator::kFirstByte, {0, 4, 0, 8, 4}}, Case{Generator::kByteAfter, {4, 8, 4, 16, 8}}}) {
    x86GeneratorFactory factory;
    InterpreterGenerator ig(&factory);
    Generator& g = ig;
    g.mode = c.mode;
    const int32_t a = g.AllocSlot(4, true);
    const int32_t b = g.AllocSlot(4, true);
    // Releases a and b because they were allocated with true. c, d and e are allocated with false
    // and would outlast the statement.
    g.EndStatement();  // two free words, reused from the lowest
    const int32_t cSlot = g.AllocSlot(4, false);
    // Word 0 is taken by c. Word 1 is free but odd, so d goes to words 2 and 3 and the frame grows
    // to 16 bytes.
    const int32_t d = g.AllocSlot(8, false);  // a word slot starts at an even frame word
    const int32_t e = g.AllocSlot(4, false);  // word 1 is free again
    EXPECT_EQ((std::vector<int32_t>{g.slotOffsets[a], g.slotOffsets[b], g.slotOffsets[cSlot], g.slotOffsets[d],
                                    g.slotOffsets[e]}),
              c.expected)
        << "mode " << c.mode;
    EXPECT_EQ(g.frameSize, 16);
    EXPECT_EQ(g.slots[d].size, 8);
    // Allocation emits nothing; the single cell comes from EndStatement.
    EXPECT_EQ(g.code, (Cells{ir::oReleaseTemps}));
  }
}

TEST(Generator, GrowingFrameKeepsThePaddingWordFree) {
  x86GeneratorFactory factory;
  InterpreterGenerator g(&factory);
  const int32_t a = g.AllocSlot(4, false);
  // With word 0 taken, the eight-byte slot skips word 1 to start at byte 8. The skipped word has
  // to be recorded as free, or b would land at 16 and the frame would grow.
  const int32_t w = g.AllocSlot(8, false);
  const int32_t b = g.AllocSlot(4, false);
  EXPECT_EQ(g.slotOffsets[a], 0);
  EXPECT_EQ(g.slotOffsets[w], 8);
  EXPECT_EQ(g.slotOffsets[b], 4);
  EXPECT_EQ(g.frameSize, 16);
}

TEST(Generator, ScopesReleaseOnlyTheirOwnSlots) {
  x86GeneratorFactory factory;
  InterpreterGenerator g(&factory);
  const int32_t outer = g.AllocSlot(4, false);
  g.BeginScope();
  const int32_t inner = g.AllocSlot(4, false);
  EXPECT_EQ(g.slotOffsets[inner], 4);
  g.EndScope();
  // Ending the scope drops inner from the list and leaves outer, which was allocated before
  // BeginScope.
  EXPECT_EQ(g.scopedSlots, (std::vector<int32_t>{outer}));
  const int32_t next = g.AllocSlot(4, false);
  EXPECT_EQ(g.slotOffsets[next], 4);  // the inner slot's word again, under a new id
  // The instructions name slots by id, not by offset, so a reused word still needs a new id to
  // keep the two variables apart.
  EXPECT_NE(next, inner);
  EXPECT_EQ(g.code, (Cells{ir::oScopeBegin, ir::oScopeEnd}));
}

TEST(Generator, LabelsAreNumberedFromZero) {
  x86GeneratorFactory factory;
  InterpreterGenerator g(&factory);
  EXPECT_EQ(g.NewLabel(), 0);
  EXPECT_EQ(g.NewLabel(), 1);
  // The operands are the local first, then the label. A jump may name a label before that label is
  // placed.
  g.EmitJumpIfLeq(3, 1);
  g.EmitLabel(1);
  EXPECT_EQ(g.code, (Cells{ir::oNewLabel, 0, ir::oNewLabel, 1, ir::oJmpIfLeq, 3, 1, ir::oLabel, 1}));
}

// Regions are numbered across groups, and those of a nested group are listed under the outermost
// one: 0, 1 and 2 all belong to group 0. A region counts as tracked once something in it needs a
// cleanup.
TEST(Generator, GroupsAndRegionsTrackCleanups) {
  x86GeneratorFactory factory;
  InterpreterGenerator g(&factory);
  g.BeginGroup();
  g.BeginRegion();  // region 0: a cleanup
  // The release function 0x99 makes region 0 tracked. The allocation in region 1 passes 0 there,
  // so it emits nothing and the region stays untracked.
  const int32_t t = g.AllocTemp(8, 0x99, false);
  g.EndRegion();
  g.BeginGroup();   // nested: no clear of its own
  g.BeginRegion();  // region 1: nothing to clean
  g.AllocTemp(4, 0, false);
  g.EndRegion();
  g.BeginRegion();  // region 2: a saved temporary
  const int32_t s = g.SaveAsTemp();
  g.EndRegion();
  g.EndGroup();
  g.EndGroup();
  g.BeginGroup();  // a second group
  EXPECT_EQ(g.groups, (std::vector<std::vector<int32_t>>{{0, 1, 2}, {}}));
  EXPECT_EQ(g.trackedRegions, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(g.slotOffsets[s] % 8, 0);
  // Each EndGroup stores E in a new eight-byte slot and loads it back. The two slots are the last
  // ones allocated: e1 from the inner group, e2 from the outer.
  const int32_t e1 = static_cast<int32_t>(g.slots.size()) - 2, e2 = e1 + 1;
  EXPECT_EQ(g.slots[e1].size, 8);
  EXPECT_EQ(g.code, (Cells{ir::oRegionClear,
                           0,
                           ir::oRegionBegin,
                           ir::oTempDtor,
                           t,
                           0x99,
                           0,
                           ir::oRegionEnd,
                           ir::oRegionBegin,
                           ir::oRegionEnd,
                           ir::oRegionBegin,
                           ir::oSaveTemp,
                           s,
                           ir::oRegionEnd,
                           ir::oSaveLocal8,
                           e1,
                           ir::oLoadLocal8,
                           e1,
                           ir::oSaveLocal8,
                           e2,
                           ir::oLoadLocal8,
                           e2,
                           ir::oRegionClear,
                           1}));
}

TEST(Generator, TypedSlotsTakeTheTypesReleaseFunction) {
  x86GeneratorFactory factory;
  InterpreterGenerator g(&factory);
  const auto word = [](ValueRoutine1 f) { return static_cast<int64_t>(reinterpret_cast<TavroWord>(f)); };
  // An int needs no release, so no cleanup is emitted. The same holds for r, which differs from o
  // in the second argument of bpType and takes an eight-byte slot.
  const int32_t i = g.AllocLocalFor(bpType(TypeKind::Int));
  const int32_t s = g.AllocTempFor(bpType(TypeKind::String));
  const int32_t o = g.AllocLocalFor(bpType("Thing", 0));
  const int32_t r = g.AllocLocalFor(bpType("Thing", 1));
  EXPECT_EQ(g.slots[i].size, 4);
  EXPECT_EQ(g.slots[s].size, static_cast<int32_t>(sizeof(std::string)));
  EXPECT_EQ(g.slots[r].size, 8);
  // A temporary gets oTempDtor and a local oLocalDtor. The last operand is 1 for the string, whose
  // object lies in the slot itself, and 0 for the struct.
  EXPECT_EQ(g.code, (Cells{ir::oTempDtor, s, word(DestroyString), 1, ir::oLocalDtor, o, word(StructDeref), 0}));
}

TEST(Generator, StoreToFieldAndSaveHelpersSetUsesSave) {
  x86GeneratorFactory factory;
  InterpreterGenerator g(&factory);
  EXPECT_FALSE(g.usesSave);
  // The value waits in P while E becomes the address, local 3 plus 24. After the store oRestore
  // brings the value back, so E is unchanged for the caller.
  g.StoreToField(24, 3, true);
  g.StoreToField(32, 3, false);
  EXPECT_TRUE(g.usesSave);
  EXPECT_EQ(g.code, (Cells{ir::oSave, 0, ir::oLoadLocal8, 3, ir::oAdd, 24, ir::oSavePToE4, ir::oRestore, ir::oSave, 0,
                           ir::oLoadLocal8, 3, ir::oAdd, 32, ir::oSavePToE8, ir::oRestore}));
  // A second generator, because the flag on the first is already set.
  InterpreterGenerator h(&factory);
  h.EmitSaveToP(false);
  EXPECT_TRUE(h.usesSave);
}

TEST(Generator, FunctionReferencesFillTheWorklistsOnce) {
  x86GeneratorFactory factory;
  InterpreterGenerator g(&factory);
  ClassDef owner;
  FunctionDef member, free;
  member.owner = &owner;
  // A member queues its owner class and a free function queues itself. Repeated references must
  // not queue the same entry again.
  g.EmitFuncRef(&member);
  g.EmitFuncRef(&member);
  g.EmitFuncRef(&free);
  g.EmitFuncRef(&free);
  EXPECT_EQ(factory.classWorklist, (std::vector<ClassDef*>{&owner}));
  EXPECT_EQ(factory.functionWorklist, (std::vector<FunctionDef*>{&free}));
  // The operand is the address of the FunctionDef, not of any code.
  EXPECT_EQ(g.code[1], static_cast<int64_t>(reinterpret_cast<TavroWord>(&member)));
}

TEST(Generator, LinesComeFromTheTokenTable) {
  x86GeneratorFactory factory;
  factory.tokenLines = {1, 1, 4};
  InterpreterGenerator g(&factory);
  g.EmitLine(2);
  g.EmitLine(-1);
  g.EmitLine(3);
  EXPECT_EQ(g.code, (Cells{ir::oLine, 4}));
}

TEST(Generator, FactoryMakesInterpreterGeneratorsWithItsTokenTable) {
  x86GeneratorFactory factory;
  std::unique_ptr<Generator> g(factory.Create());
  EXPECT_NE(dynamic_cast<InterpreterGenerator*>(g.get()), nullptr);
  EXPECT_EQ(g->factory, &factory);
  // The generator points into the factory's table instead of copying it, so the factory has to
  // outlive it. Declaring the factory first ensures that here.
  EXPECT_EQ(g->lineTable, &factory.tokenLines);
  EXPECT_EQ(g->labelCounter, -1);
  EXPECT_EQ(g->mode, Generator::kFirstByte);
}

TEST(Generator, OperandCountsStepOverEveryOpcode) {
  int32_t total = 0;
  // A gap in the opcode range would add -1 and lower the sum. Here 6 + 16 + 31 makes 53.
  for (int32_t op = ir::kFirstOpcode; op <= ir::kLastOpcode; ++op) total += ir::OperandCount(op);
  // 21 without operands, 2 with three, 8 with two, the other 31 with one.
  EXPECT_EQ(total, 2 * 3 + 8 * 2 + 31);
  EXPECT_EQ(ir::OperandCount(999), -1);
  // The low half alone would be a valid opcode, so the lookup has to compare the whole cell.
  EXPECT_EQ(ir::OperandCount(int64_t{1} << 32 | ir::oRet), -1);  // a high half that is not 0
  EXPECT_EQ(ir::OperandCount(ir::oSave), 1);
  EXPECT_EQ(ir::OperandCount(ir::oCall), 2);
  EXPECT_EQ(ir::OperandCount(ir::oTempDtor), 3);
}

}  // namespace

}  // namespace generator_test
