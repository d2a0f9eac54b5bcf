// Emission of expressions: golden lists of literals and temporaries, and
// small programs run through the interpreter.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "tavro/compiler/code_natives.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/interpreter_generator.h"
#include "tavro/compiler/statement_nodes.h"
#include "tavro/compiler/value_delivery.h"
#include "tavro/support/ir_listing.h"

namespace emit_expressions_test {

namespace {

// Despite its name this prints decimal, which is how the expected listings write their operands:
// the char 0x263A below appears as 9786.
std::string Hex(TavroWord w) { return std::to_string(w); }
// Gives a function's address as listing text. Addresses differ from run to run, so expected lists
// that name a native are put together at run time.
template <class F>
std::string At(F f) {
  return Hex(reinterpret_cast<TavroWord>(f));
}

// In the rows below, kind 0 means anywhere and kind 1 means a local slot. A ref to a wide type is
// not wide, and a null type gives wide = false. The destination keeps the type pointer, so the
// type has to outlive it.
ResultDest Dest(int32_t kind, const bpType* type, int32_t slot = 0) {
  ResultDest d;
  d.kind = kind;
  d.type = type;
  d.slot = slot;
  d.wide = type != nullptr && type->IsWide() && !type->isRef;
  return d;
}

// The listing shows a float operand as the signed integer with the same 32 bits: 1.0f is
// 0x3F800000, printed as 1065353216.
std::string FloatBits(float f) { return std::to_string(std::bit_cast<int32_t>(f)); }

TEST(EmitExpressions, LiteralsGolden) {
  const bpType& intT = SharedType(TypeKind::Int);
  const bpType& floatT = SharedType(TypeKind::Float);
  const bpType& doubleT = SharedType(TypeKind::Double);
  BoolNode yes;
  yes.value = 7;  // any non-zero byte is true
  IntNode one;
  one.value = 1;
  IntNode markedFloat;
  markedFloat.value = 3;
  // The mark alone turns the integer into a float constant. Its row gives no destination type, yet
  // expects the bits of 3.0f.
  markedFloat.isFloat = 1;
  CharNode ch;
  ch.value = 0x263A;
  FloatNode half;
  half.value = 0.5f;
  DoubleNode dbl;
  // The emitted code carries the address of this member, not the number, so the node must outlive
  // any code that reads it. The long and the string text are handled the same way.
  dbl.value = 2.25;
  Int64Node lng;
  lng.value = int64_t{1} << 40;
  NullNode null;
  const bpType object("C", 0);
  StringNode text("hi", TokenSpan());
  // Calls push their last argument first: for the double, the source address goes in before the
  // destination slot's address. A string temporary also registers its destructor, between the
  // pushes of its two arguments.
  struct Row {
    const char* name;
    INode* node;
    ResultDest dest;
    std::string expected;
  } rows[] = {
      {"true is 1", &yes, Dest(0, nullptr), "oValue 1\noAnd 1\n"},
      {"int into a slot", &one, Dest(1, &intT, 2), "oValue 1\noSaveLocal4 2\n"},
      {"1 where a float is expected", &one, Dest(1, &floatT, 2), "oValueFloat " + FloatBits(1.0f) + "\noSaveLocal4 2\n"},
      {"int marked float", &markedFloat, Dest(0, nullptr), "oValueFloat " + FloatBits(3.0f) + "\n"},
      {"char", &ch, Dest(0, nullptr), "oValue 9786\n"},
      {"float", &half, Dest(0, nullptr), "oValueFloat " + FloatBits(0.5f) + "\n"},
      {"double anywhere: a temporary", &dbl, Dest(0, &doubleT),
       "oBeginCall 2\noValuePtr " + Hex(reinterpret_cast<TavroWord>(&dbl.value)) +
           "\noPush\noLoadLocalPtr 0\noPush\noCall " + At(&CopyDouble) + " 0\noLoadLocalPtr 0\n"},
      {"long into a slot", &lng, Dest(1, &SharedType(TypeKind::Long), 4),
       "oBeginCall 2\noValuePtr " + Hex(reinterpret_cast<TavroWord>(&lng.value)) + "\noPush\noLoadLocalPtr 4\noPush\noCall " +
           At(&CopyLong) + " 0\noLoadLocalPtr 4\n"},
      {"null into an object slot", &null, Dest(1, &object, 2), "oValuePtr 0\noSaveLocal8 2\n"},
      {"string anywhere", &text, Dest(0, nullptr),
       "oBeginCall 2\noValuePtr " + Hex(reinterpret_cast<TavroWord>(text.text.c_str())) + "\noPush\noTempDtor 0 " +
           At(&DestroyString) + " 1\noLoadLocalPtr 0\noPush\noCall " +
           At(&StringFromText) + " 0\n"},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A new generator for each row restarts the slot numbers, which is why the double's and the
    // string's temporaries are both slot 0.
    x86GeneratorFactory factory;
    InterpreterGenerator g(&factory);
    r.node->Emit(g, nullptr, r.dest);
    EXPECT_EQ(tavro_test::IrListing(g.code), r.expected);
  }
}

// Emitted code reaches Capture by its bare address, so the result can be handed back only through
// a global.
std::string g_captured;
TavroWord Capture(TavroWord string) {
  // Copies the text while the emitted function's local is still alive; the returned size becomes
  // the value of the call.
  g_captured = *reinterpret_cast<const std::string*>(string);
  return static_cast<TavroWord>(g_captured.size());
}

// Emits `body` as a function that returns the value register, and runs it.
TavroWord RunBody(const std::function<void(Generator&)>& body) {
  // The body must leave its result in the value register, because oRet follows directly after it.
  x86GeneratorFactory factory;
  InterpreterGenerator g(&factory);
  g.BeginScope();
  body(g);
  g.Emit0(ir::oRet);
  g.EndScope();
  g.Generate(nullptr);
  return Interpret(g.codeAddress != 0 ? g.codeAddress : reinterpret_cast<TavroWord>(g.CodeStart())).e;
}

TEST(EmitExpressions, ProgramsThroughTheInterpreter) {
  IntNode seven;
  seven.value = 7;
  IntNode one;
  one.value = 1;
  // Declared outside the lambda on purpose: the code reads the double through its address when it
  // is interpreted, after the lambda has returned.
  DoubleNode dbl;
  dbl.value = -3.5;
  BoolNode yes;
  yes.value = 1;
  const bpType& floatT = SharedType(TypeKind::Float);
  const bpType& doubleT = SharedType(TypeKind::Double);
  const bpType& stringT = SharedType(TypeKind::String);

  EXPECT_EQ(RunBody([&](Generator& g) {
              ResultDest any;
              seven.Emit(g, nullptr, any);
            }),
            7u);
  // The temporary destination lives until the end of the full expression, so it is still valid
  // throughout Emit.
  EXPECT_EQ(RunBody([&](Generator& g) { yes.Emit(g, nullptr, *std::make_unique<ResultDest>()); }), 1u);
  // 1 where a float is expected arrives as the bits of 1.0f.
  EXPECT_EQ(static_cast<uint32_t>(RunBody([&](Generator& g) {
              const int32_t slot = g.AllocLocalFor(floatT);
              ResultDest d = Dest(1, &floatT, slot);
              one.Emit(g, nullptr, d);
              LocalNode back(slot, new bpType(floatT));
              ResultDest any;
              back.Emit(g, nullptr, any);
            })),
            std::bit_cast<uint32_t>(1.0f));
  // A double written into its slot and read back as a word.
  EXPECT_EQ(RunBody([&](Generator& g) {
              const int32_t slot = g.AllocLocalFor(doubleT);
              ResultDest d = Dest(1, &doubleT, slot);
              dbl.Emit(g, nullptr, d);
              // The whole word is compared, so the load has to bring back 64 bits: -3.5 is
              // 0xC00C000000000000.
              g.EmitLoadLocal(slot, false);
            }),
            std::bit_cast<uint64_t>(-3.5));
  // An interpolated string: first text, an expression part, a second text,
  // built in one local and released when the function ends.
  StringNode interpolated("alpha ", TokenSpan());
  interpolated.parts.push_back(new StringNode("beta gamma delta ", TokenSpan()));
  // This part has a part of its own, so emission has to descend. The pieces join in order as 6 +
  // 17 + 7 + 5 = 35 characters.
  auto* inner = new StringNode("epsilon", TokenSpan());
  inner->parts.push_back(new StringNode(" zeta", TokenSpan()));
  interpolated.parts.push_back(inner);
  g_captured.clear();
  EXPECT_EQ(RunBody([&](Generator& g) {
              const int32_t slot = g.AllocLocalFor(stringT);
              ResultDest d = Dest(1, &stringT, slot);
              interpolated.Emit(g, nullptr, d);
              // Passes the string by the address of its slot. Capture's return value is then what
              // the function returns, so one run checks both the length and the text.
              g.EmitBeginCall();
              g.EmitLoadLocalPtr(slot);
              g.EmitPush();
              g.EmitCall(reinterpret_cast<TavroWord>(&Capture), 0);
            }),
            std::string("alpha beta gamma delta epsilon zeta").size());
  EXPECT_EQ(g_captured, "alpha beta gamma delta epsilon zeta");
}

}  // namespace

}  // namespace emit_expressions_test
