// Compiled programs on the engine classes: fields read and written through
// a table class's properties (each property passing its field's id), and
// a plural lookup cast to the class it is declared as.
#include "bridge_fixture.h"
#include "effects/tweens/field_tween.h"
#include "schema/schema_data.h"
#include "support/log_capture.h"
#include "tavro/runtime/bridge/declarations.h"
#include "tavro/runtime/core/behaviours.h"
#include "tavro/runtime/core/native_entry.h"
#include "tavro/runtime/core/unloading.h"

namespace tavro_bridge_test {
namespace bridge_programs_test {

namespace tbl = schema::table;

// Runs scripts against the engine's own classes and the session's database, so a value written by
// a script can be checked through the table without any script code.
class BridgePrograms : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    // The class is added with no size and no fields; EngineValue then fits it to TString. This
    // comes before the engine classes are declared.
    ClassDef* path = builtins.AddValueClass("path", 0, {});
    EngineValue<TString>::GiveTo(path);
    for (const char* name : {"KestraluneListener", "TextTextHook", "TextRenderHook"}) {
      auto* c = new ClassDef();
      c->name = name;
      builtins.AddBuiltinClass(c);
    }
    builtins.AddBuiltinClass(NewBehaviourClass(BehaviourKind::kGame));
    // The engine's Game takes the place of the fixture's.
    TypeTable().GetOrInsert("Game") = nullptr;
    // The three steps depend on their order: core classes, then the classes made from the
    // database, then the core classes that have to follow them.
    DeclareEngineCoreClasses();
    DeclareEngineClasses(session.Db());
    DeclareCoreClassesAfterEngine();
  }
  // The scripts are unloaded before the base fixture takes down what they ran on.
  void TearDown() override {
    builtins.HandOver();
    UnloadScripts();
    Unloaded();
    BridgeTest::TearDown();
  }
  // The first stored int field of the characters' layout, and its
  // property name.
  std::pair<int32_t, std::string> IntField() {
    const size_t prefix = static_cast<size_t>(FieldPrefixLength(tbl::Characters, session.Db()));
    for (const TFieldDescriptor& f : session.Db().GetTableTypeGroup(tbl::Characters)->Fields())
      if (f.kind == kFieldInt && f.stored != 0) return {f.fieldId, std::string(GetXMLName(f.fieldId)).substr(prefix)};
    return {-1, ""};
  }
};

TEST_F(BridgePrograms, AProgramWritesAndReadsFieldsThroughTheTableClasses) {
  const auto [field, name] = IntField();
  ASSERT_GE(field, 0);
  const bpType character = ClassType("Character");
  ClassDef* probe = Class("Probe");
  // Write casts object 0 to its table class, sets the property and returns it read back. Count is
  // run as well, whereas Scene is not called: for it the test shows that the program compiles and
  // loads without a warning.
  probe->functions = {
      // The plural lookup's wrapper passes the cast to its declared class.
      StaticFunction("Write", kInt, {Param("v", kInt)},
                     Block({Let("o", ClassType("KesObj"), Static("Characters", "IndexInt", {Int(0)})),
                            Let("c", character, As(Var("o"), character)), Assign(Member(Var("c"), name), Var("v")),
                            Return(Member(Var("c"), name))})),
      StaticFunction("Scene", kString, {},
                     Block({Let("g", ClassType("Game"), Call(Member(Var("Kes"), "GetGame"), {})),
                            Return(Member(Member(Var("g"), "FirstScene"), "Name"))})),
      StaticFunction("Count", kInt, {}, Block({Return(Static("Characters", "Len"))})),
  };
  TLogCapture log(kLogWarning);
  Load({probe});
  // Done after loading and before the first call into the scripts.
  FillTableClassVtables();
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
  EXPECT_EQ(static_cast<int32_t>(CallScriptFunctionGuarded(Code("Probe", "Write"), {321})), 321);
  TTable* characters = nullptr;
  ASSERT_TRUE(session.Db().GetTable(tbl::Characters, characters));
  TKesObjRef first;
  ASSERT_TRUE(characters->GetObjectAt(0, first));
  // Read straight from the table: a getter and a setter that both used the same wrong field would
  // still agree with each other in the script, but not here.
  EXPECT_EQ(first.GetInt(field), 321);
  EXPECT_EQ(static_cast<int32_t>(CallScriptFunctionGuarded(Code("Probe", "Count"), {})), characters->GetObjectCount());
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
}

// Searches the machine code for an 8-byte value, such as a native's address. Every byte offset is
// tried because an instruction's operand need not be aligned, and memcpy makes such reads valid.
// Code shorter than 8 bytes, or none at all, gives false.
bool CodeHolds(const FunctionDef* f, TavroWord word) {
  if (f == nullptr || f->code == 0) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(f->code);
  for (int32_t i = 0; i + 8 <= f->codeSize; ++i) {
    TavroWord w;
    std::memcpy(&w, bytes + i, sizeof w);
    if (w == word) return true;
  }
  return false;
}

TEST_F(BridgePrograms, ToPicksItsOverloadByTheTargetsType) {
  const auto [field, name] = IntField();
  ASSERT_GE(field, 0);
  const std::string xml = GetXMLName(field);
  const bpType character = ClassType("Character");
  // Builds a fresh tree on each use, so the two functions differ in the target alone. KesField is
  // indexed by the field's full name, unlike the shortened property name used above.
  auto to = [&](INode* target) {
    return Block({Let("c", character, Static("Characters", "IndexInt", {Int(0)})),
                  Call(Member(Var("c"), "To"),
                       {Member(Var("KesField"), xml), target, Float(0.5f), Member(Var("Ease"), "CubicIn")})});
  };
  ClassDef* probe = Class("Probe");
  probe->functions = {StaticFunction("ToInt", kVoid, {}, to(Int(5))),
                      StaticFunction("ToFloat", kVoid, {}, to(Float(2.5f)))};
  TLogCapture log(kLogWarning);
  Load({probe});
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
  const TavroWord intEntry = MemberEntry<&KesObjToIntNative>().entry;
  const TavroWord floatEntry = MemberEntry<&KesObjToFloatNative>().entry;
  const FunctionDef* toInt = Function("Probe", "ToInt");
  const FunctionDef* toFloat = Function("Probe", "ToFloat");
  // Each function must hold one entry and lack the other. The positive check matters for both, as
  // a function that failed to compile would pass the negative one.
  EXPECT_TRUE(CodeHolds(toInt, intEntry));
  EXPECT_FALSE(CodeHolds(toInt, floatEntry));
  EXPECT_TRUE(CodeHolds(toFloat, floatEntry));
  EXPECT_FALSE(CodeHolds(toFloat, intEntry));

  // Takes the place of the engine's tween list and keeps a copy of what the script starts, so
  // nothing is animated.
  struct Sink : IFieldTweenSink {
    std::vector<TFieldTween> started;
    void AddFieldTween(const TFieldTween& t) override { started.push_back(t); }
  } sink;
  SetFieldTweenSink(&sink);
  CallScriptFunctionGuarded(Code("Probe", "ToInt"), {});
  // The sink is a local, so it is unregistered before the assertions, one of which can leave the
  // test early.
  SetFieldTweenSink(nullptr);
  ASSERT_EQ(sink.started.size(), 1u);
  EXPECT_EQ(sink.started[0].Field(), field);
}

}  // namespace bridge_programs_test
}  // namespace tavro_bridge_test
