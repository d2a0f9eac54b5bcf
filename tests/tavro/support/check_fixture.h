#pragma once
// A compile run for type-check tests: the built-ins, a context in the
// checking phase, script classes declared and checked as the loader does,
// and the messages the run reported. The variable-reference index is
// emptied around each test, since it keeps the addresses of checked names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavro/compiler/check_context.h"
#include "tavro/compiler/var_node_index.h"
#include "tavro/support/builtins_fixture.h"
#include "tavro/support/tree_builder.h"

class CheckTest : public ::testing::Test {
 protected:
  TavroBuiltins builtins;
  CheckContext ctx;

  void SetUp() override { ClearVarNodeIndex(); }
  void TearDown() override { ClearVarNodeIndex(); }

  ClassDef* Script(const std::string& name, std::vector<std::string> bases = {}) {
    return builtins.AddScriptClass(tavro_test::Class(name, std::move(bases)));
  }
  ClassDef* Interface(const std::string& name) {
    ClassDef* c = Script(name);
    c->isInterface = 1;
    return c;
  }
  // The declaration pass over the classes, then the check of each, in order.
  void Run(const std::vector<ClassDef*>& classes) {
    for (ClassDef* c : classes) c->Resolve(ctx);
    for (ClassDef* c : classes) c->ResolveFields(ctx);
    ctx.phase = 1;
    for (ClassDef* c : classes) c->Check(ctx);
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& e : ctx.errors) out.push_back(e.message);
    return out;
  }
  std::vector<std::string> ErrorMessages() const {
    std::vector<std::string> out;
    for (const auto& e : ctx.errors)
      if (e.severity == kCompileError) out.push_back(e.message);
    return out;
  }
};
