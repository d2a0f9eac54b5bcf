/*
 * Builds two small functions by hand as intermediate code, with no source text or syntax tree.
 * Each maker allocates slots, emits the instructions and hands over to Finish, which generates and
 * links. The returned object owns the generator that made the code, so keep it while the code is
 * in use.
 */
#include "tavro/support/sample_programs.h"

#include <cstdint>

#include "tavro/compiler/code_natives.h"

namespace tavro_test {

namespace {

void Finish(SampleFunction& s) {
  int32_t size = 0;
  s.code = s.generator->Generate(&size);
  // The body of fib refers to this same FunctionDef, so its code and size are set before Link
  // runs.
  s.function.code = s.code;
  s.function.codeSize = size;
  s.generator->Link();
}

}  // namespace

std::unique_ptr<SampleFunction> MakeFib() {
  auto s = std::make_unique<SampleFunction>();
  s->generator = std::make_unique<InterpreterGenerator>(&s->factory);
  InterpreterGenerator& g = *s->generator;
  g.EmitInitMask();
  const int32_t n = g.AllocSlot(4, false);
  const int32_t one = g.AllocSlot(4, false);
  const int32_t first = g.AllocSlot(4, false);
  g.Emit2(ir::oStoreParam4, n, 2);
  const int32_t recurse = g.NewLabel();
  g.EmitValue(1);
  g.EmitSaveLocal(one, true);
  g.EmitLoadLocal(n, true);
  // Jumps when the loaded n is greater than the slot: n = 2 recurses, n = 1 falls through and is
  // returned.
  g.EmitJumpIfGe(one, recurse);
  g.EmitLoadLocal(n, true);
  g.Emit0(ir::oRet);
  g.EmitLabel(recurse);
  g.EmitBeginCall();
  g.EmitLoadLocal(n, true);
  g.EmitAdd(-1);
  g.EmitPush();
  g.EmitFuncRef(&s->function);
  g.EmitCallValue(0);
  g.EmitSaveLocal(first, true);
  // The outer call, to IntAdd, is opened before the inner call fib(n - 2) computes its first
  // argument.
  g.EmitBeginCall();
  g.EmitBeginCall();
  g.EmitLoadLocal(n, true);
  g.EmitAdd(-2);
  g.EmitPush();
  g.EmitFuncRef(&s->function);
  g.EmitCallValue(0);
  g.EmitPush();
  g.EmitLoadLocal(first, true);
  g.EmitPush();
  g.EmitValuePtr(reinterpret_cast<TavroWord>(&IntAdd));
  g.EmitCallValue(0);
  g.EmitEnd();
  Finish(*s);
  return s;
}

std::unique_ptr<SampleFunction> MakeCountingLoop() {
  auto s = std::make_unique<SampleFunction>();
  s->generator = std::make_unique<InterpreterGenerator>(&s->factory);
  InterpreterGenerator& g = *s->generator;
  g.EmitInitMask();
  const int32_t n = g.AllocSlot(4, false);
  const int32_t i = g.AllocSlot(4, false);
  g.Emit2(ir::oStoreParam4, n, 2);
  g.EmitValue(0);
  g.EmitSaveLocal(i, true);
  const int32_t top = g.NewLabel();
  const int32_t check = g.NewLabel();
  // Testing first lets n = 0 return 0 without a pass; n = 3 makes three passes and returns 3.
  g.EmitJump(check);
  g.EmitLabel(top);
  g.EmitLoadLocal(i, true);
  g.EmitInc();
  g.EmitSaveLocal(i, true);
  g.EmitLabel(check);
  g.EmitLoadLocal(n, true);
  g.EmitJumpIfGe(i, top);  // n > i
  g.EmitLoadLocal(i, true);
  g.EmitEnd();
  Finish(*s);
  return s;
}

}  // namespace tavro_test
