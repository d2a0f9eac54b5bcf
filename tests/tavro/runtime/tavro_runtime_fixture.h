#pragma once
// What the run time's tests share: the built-ins fixture with the run time
// installed, trees stored as code texts and loaded, static natives on a
// built-in class "Host", and the clean-up of everything a test loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/log.h"
#include "tavro/compiler/check_context.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/var_node_index.h"
#include "tavro/runtime/core/handler_lists.h"
#include "tavro/runtime/core/install.h"
#include "tavro/runtime/core/script_calls.h"
#include "tavro/runtime/core/script_host.h"
#include "tavro/runtime/core/trampolines.h"
#include "tavro/support/builtins_fixture.h"
#include "tavro/support/tree_builder.h"

namespace tavro_runtime_test {

using namespace tavro_test;

inline const bpType kInt(TypeKind::Int);
inline const bpType kVoid(TypeKind::Void);
inline const bpType kFloat(TypeKind::Float);
inline const bpType kString(TypeKind::String);

inline INode* Op(INode* left, const char* op, INode* right) { return Call(Member(left, op), {right}); }
inline INode* Static(const std::string& cls, const std::string& f, std::vector<INode*> args = {}) {
  return Call(Member(Var(cls), f), std::move(args));
}
inline VarDefNode* Let(const std::string& name, const bpType& type, INode* init = nullptr) {
  return Define(name, new bpType(type), init);
}
inline bpType ClassType(const std::string& name) { return bpType(name, 0); }

// The code text of the nodes; the nodes are deleted, as a game's blocks
// hold only text.
inline std::string Text(std::vector<INode*> nodes) {
  std::string text = CodeText(nodes);
  for (INode* n : nodes) delete n;
  EXPECT_FALSE(text.empty());
  return text;
}

inline FunctionDef* Function(const std::string& cls, const std::string& name) {
  ClassDef* c = ScriptClassTable().Lookup(cls);
  if (c == nullptr) return nullptr;
  for (FunctionDef* f : c->functions)
    if (f->name == name) return f;
  return nullptr;
}

inline TavroWord Code(const std::string& cls, const std::string& name) {
  FunctionDef* f = Function(cls, name);
  EXPECT_NE(f, nullptr) << cls << "." << name;
  return f != nullptr ? f->code : 0;
}

class RuntimeTest : public ::testing::Test {
 protected:
  TavroBuiltins builtins;
  ClassDef* host = nullptr;
  int32_t savedLevel = 0;

  void SetUp() override {
    ClearVarNodeIndex();
    savedLevel = LogLevel;
    SetLogLevel(kLogInfo);
    InstallTavroRuntime();
    host = new ClassDef();
    host->name = "Host";
    builtins.AddBuiltinClass(host);
  }
  void TearDown() override {
    if (!unloaded_) {
      for (ClassDef* c : loadedScriptClasses)
        if (c->staticDestructor != nullptr && c->staticDestructor->code != 0)
          RunGuardedScript([&] { Interpret(c->staticDestructor->code); });
      ReleaseEngineHeldScripts();
      TavroHost().ReleaseKept();
      ForgetLoadedScripts();
      ForgetOwnTableFunctions();
    }
    UninstallTavroRuntime();
    ClearVarNodeIndex();
    SetLogLevel(savedLevel);
  }
  // A static native of "Host"; declare before loading.
  void AddNative(const std::string& name, TavroWord entry, const bpType& returns, const std::vector<bpType>& params) {
    auto* f = new FunctionDef(name, entry, returns, params);
    f->isStatic = 1;
    host->functions.push_back(f);
  }
  // Declares the built-in classes added since the fixture was made (their
  // members are entered once), then loads the nodes as one block.
  void Load(std::vector<INode*> nodes) {
    CheckContext ctx;
    for (auto it = TypeTable().begin(); it != TypeTable().end(); ++it)
      if (it.value() != nullptr) it.value()->Resolve(ctx);
    LoadCompiledScriptTexts({Text(std::move(nodes))});
  }
  // The test has unloaded the scripts itself.
  void Unloaded() { unloaded_ = true; }

 private:
  bool unloaded_ = false;
};

}  // namespace tavro_runtime_test
