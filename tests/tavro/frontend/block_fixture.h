#pragma once
// Block definitions over a small class set written as source, built by the
// project entry and declared and checked by the compile phases, with the
// built-in declarations of the compiler tests in place.
#include <gtest/gtest.h>

#include <string>

#include "foundation/log.h"
#include "tavro/compiler/check_context.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/frontend/block_definition.h"
#include "tavro/frontend/tree_creator.h"
#include "tavro/support/builtins_fixture.h"

// Vec: fields, a property, an overloaded and a single method, a static
// method, constructors and the index members; Bag enumerates through
// GetEnumerator, Row through IndexInt.
inline const char* kBlockClasses =
    "class Vec {"
    " int x; Color tint; int Size { get; set; }"
    " Vec() { } Vec(int a, int b) { x = a + b; }"
    " int Scale(int k, float f) { return k; }"
    " int Pick(int k) { return k; } int Pick(string s) { return 1; }"
    " void Reset() { }"
    " static int Add(int a, int b) { return a + b; }"
    " int IndexInt(int i) { return i; } string IndexString(string k) { return k; }"
    " int IndexObject(Vec v) { return 1; } Vec IndexRange(range r) { return this; }"
    "}"
    "class Bag { float GetEnumerator() { return 1.0; } }"
    "class Row { int Len() { return 0; } string IndexInt(int i) { return \"\"; } }";

class BlockTest : public ::testing::Test {
 protected:
  TavroBuiltins builtins;
  size_t mark = 0;
  int32_t savedLevel = 0;

  void SetUp() override {
    savedLevel = LogLevel;
    SetLogLevel(kLogInfo);
    mark = ProcessClassCount();
    builtins.AddEnum("Color", {{"Red", 0}, {"Green", 2}, {"Lime", 2}});
    CheckContext ctx;
    CompileResult result;
    ASSERT_TRUE(BuildProjectTrees(kBlockClasses, ctx, result));
    for (ClassDef* c : result.classes) builtins.AddScriptClass(c);
    result.enums.clear();
    ASSERT_TRUE(RunCompilePhases(result, ctx));
    for (const CompileError& e : ctx.errors) ADD_FAILURE() << e.message;
  }
  void TearDown() override {
    ReleaseProcessClassesSince(mark);
    SetLogLevel(savedLevel);
  }
  // The pins of a block of `kind` as "in: ...; out: ..." with each pin's
  // name (when it has one) and type.
  static std::string Pins(const BlockDefinition& d) {
    auto list = [](const std::vector<BlockPin>& pins) {
      std::string out;
      for (const BlockPin& p : pins) {
        if (!out.empty()) out += ", ";
        if (!p.name.empty()) out += p.name + ":";
        if (p.type.kind == kFlowPin) {
          out += "flow";
        } else if (p.type.kind == kLinkPin) {
          out += "link";
        } else if (p.type.kind == TypeKind::Enum && p.type.name.empty()) {
          out += "enum";
        } else {
          out += p.type.ToString();
        }
      }
      return out;
    };
    return "in: " + list(d.inputs) + "; out: " + list(d.outputs);
  }
  static BlockDefinition Built(int32_t kind, const std::string& cls, const std::string& func, int32_t count = 0) {
    BlockDefinition d;
    d.kind = kind;
    d.classText = cls;
    d.funcText = func;
    d.count = count;
    BuildPins(d);
    return d;
  }
};
