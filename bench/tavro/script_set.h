#pragma once
// The generated script set of the loading benchmarks: classes of static
// functions with loops, branches, string interpolation and calls, and the
// code texts of as many of them as reach a size, one class per block.
#include <string>
#include <vector>

#include "tavro/compiler/tree_serialize.h"
#include "tavro/support/tree_builder.h"

namespace tavro_test {

inline INode* ScriptSetOp(INode* l, const char* name, INode* r) { return Call(Member(l, name), {r}); }

// One class of the set: a static counter with an initializer (so a static
// constructor runs) and functions with loops, branches, string
// interpolation and calls of each other and of the previous class.
inline ClassDef* MakeScriptSetClass(int32_t k) {
  const bpType intType(TypeKind::Int);
  const bpType stringType(TypeKind::String);
  const std::string name = "C" + std::to_string(k);
  ClassDef* c = Class(name);
  c->fields = {Field("counter", &intType, Int(k), true)};
  for (int32_t f = 0; f < 12; ++f) {
    std::vector<INode*> body = {
        Define("s", new bpType(intType), Int(0)),
        Define("i", new bpType(intType), Int(0)),
        While(ScriptSetOp(Var("i"), "Le", Var("a")),
              Block({Assign(Var("s"), ScriptSetOp(Var("s"), "Add", ScriptSetOp(Var("i"), "Mul", Int(f + 1)))),
                     Assign(Var("i"), ScriptSetOp(Var("i"), "Add", Int(1)))})),
        Define("t", new bpType(stringType), Interpolated({Str("f"), Var("s")}, {"", ""})),
        If(ScriptSetOp(Var("s"), "Le", Int(f)), Block({Return(ScriptSetOp(Var("s"), "Add", Var("counter")))})),
    };
    if (f > 0) {
      body.push_back(Return(ScriptSetOp(Var("s"), "Sub", Call(Member(Var(name), "f" + std::to_string(f - 1)), {Int(1)}))));
    } else if (k > 0) {
      body.push_back(Return(Call(Member(Var("C" + std::to_string(k - 1)), "f0"), {Int(0)})));
    } else {
      body.push_back(Return(Var("s")));
    }
    c->functions.push_back(StaticFunction("f" + std::to_string(f), intType, {Param("a", intType)}, Block(body)));
  }
  return c;
}


// The blocks' code texts until they hold `bytes`.
inline std::vector<std::string> ScriptSetTexts(size_t bytes) {
  std::vector<std::string> texts;
  size_t total = 0;
  for (int32_t k = 0; total < bytes; ++k) {
    ClassDef* c = MakeScriptSetClass(k);
    texts.push_back(CodeText({c}));
    delete c;
    total += texts.back().size();
  }
  return texts;
}

}  // namespace tavro_test
