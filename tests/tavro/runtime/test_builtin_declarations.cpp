// The start-up declarations on the game fixture's schema: where the
// registry's classes land, the constructor rule, interfaces, the behaviour
// classes and their prototypes, the library text, and a script behaviour
// compiled against all of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lua/support/lua_session.h"
#include "support/log_capture.h"
#include "tavro/compiler/check_context.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/var_node_index.h"
#include "tavro/runtime/bridge/kes_obj.h"
#include "tavro/runtime/core/behaviours.h"
#include "tavro/runtime/core/install.h"
#include "tavro/runtime/core/script_host.h"
#include "tavro/runtime/core/unloading.h"
#include "tavro/runtime/registry/builtin_declarations.h"
#include "tavro/runtime/registry/native_registry.h"
#include "tavro/support/tree_builder.h"

namespace builtin_declarations_test {

namespace {

using namespace tavro_test;

const bpType kVoidT(TypeKind::Void);
const bpType kIntT(TypeKind::Int);

// Installs the runtime for each test but declares nothing, so every test makes the declarations
// itself and can place its log capture before or after them.
class BuiltinDeclarations : public ::testing::Test {
 protected:
  luatest::TLuaSession session;
  // The log level is global, so the value found at set-up is kept here and put back at the end.
  int32_t savedLevel = 0;

  void SetUp() override {
    // The index outlives a single test, so it is cleared both here and in TearDown; no entry
    // passes from one test to the next.
    ClearVarNodeIndex();
    savedLevel = LogLevel;
    SetLogLevel(kLogInfo);
    InstallTavroRuntime();
  }
  void TearDown() override {
    // Scripts are unloaded first, while the runtime is still installed; uninstalling comes after
    // the tables have been emptied.
    UnloadScripts();
    TypeKeywordTable().Clear();
    UninstallTavroRuntime();
    ClearVarNodeIndex();
    SetLogLevel(savedLevel);
  }
  // Gives null for a name that is not declared, which several tests rely on to show that a class
  // is absent.
  static ClassDef* Named(const std::string& name) { return TypeTable().Lookup(name); }
  // Searches only the fields the class itself lists, not those of its base, and gives null when
  // none matches. The class pointer must not be null.
  static const VariableDef* FieldOf(const ClassDef* c, const std::string& name) {
    for (const VariableDef* v : c->fields)
      if (v->name == name) return v;
    return nullptr;
  }
};

TEST_F(BuiltinDeclarations, BasicKindsGoToTheKindTableAndTheRestByName) {
  // Captures from before the declarations are made, so a single warning from any of them fails the
  // test.
  TLogCapture log(kLogWarning);
  DeclareBuiltins(session.Db());
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
  const std::pair<const char*, TypeKind> kinds[] = {
      {"string", TypeKind::String}, {"char", TypeKind::Char},   {"int", TypeKind::Int},   {"long", TypeKind::Long},
      {"float", TypeKind::Float},   {"double", TypeKind::Double}, {"bool", TypeKind::Bool}, {"range", TypeKind::Range}};
  for (const auto& [name, kind] : kinds) {
    // The class still carries its keyword as its name, but only the kind finds it: looking up
    // "int" in the type table gives null.
    ClassDef* c = BasicTypeClassTable().Lookup(kind);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->name, name);
    EXPECT_EQ(Named(name), nullptr) << name << " is no named class";
  }
  for (const char* name : {"wstring", "Math", "vec2", "b2World", "DateTime", "GameBehaviour", "KeyEvent", "Array"})
    EXPECT_NE(Named(name), nullptr) << name;
  EXPECT_NE(BasicTypeClassTable().Lookup(TypeKind::Any), nullptr);
  EXPECT_EQ(EnumClass(), BasicTypeClassTable().Lookup(TypeKind::Enum));
  // Natures: value classes with their sizes, native pointers, interfaces.
  EXPECT_TRUE(Named("vec3")->isValueType);
  EXPECT_EQ(Named("vec3")->structSize, 12);
  EXPECT_EQ(Named("DateTime")->structSize, 48);
  EXPECT_TRUE(Named("b2Body")->isNativePointer);
  EXPECT_TRUE(Named("TextTextHook")->isInterface);
  EXPECT_FALSE(Named("TextTextHook")->hasDestructorSlot);
  EXPECT_TRUE(Named("KestraluneListener")->isInterface);
  // The enumerations, the registry's and the declared ones.
  for (const char* name : {"b2BodyType", "b2JointType", "b2ShapeType", "TextAlignment", "EventType", "KeyMod", "Ease",
                           "KesField"})
    EXPECT_NE(EnumTable().Lookup(name), nullptr) << name;
  const EnumDef* mods = EnumTable().Lookup("KeyMod");
  ASSERT_EQ(mods->entries.size(), 3u);
  // The third entry is worth 4 although its position is 2, so entry values have to be carried
  // over, not counted up.
  EXPECT_EQ(mods->entries[2].value, 4);
  // A registry class that is also a table's keeps one class with both.
  ClassDef* action = Named("Action");
  ASSERT_NE(action, nullptr);
  EXPECT_FALSE(action->properties.empty());
  EXPECT_EQ(action->baseNames, std::vector<std::string>{"KesObj"});
  // Every table class has its vtable for the wrappers.
  EXPECT_NE(TableClassVtable(-1), nullptr);
}

TEST_F(BuiltinDeclarations, BehaviourClassesExtendTheirEngineClass) {
  DeclareBuiltins(session.Db());
  ClassDef* game = Named("GameBehaviour");
  ClassDef* object = Named("ObjectBehaviour");
  ASSERT_NE(game, nullptr);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(game->baseNames, std::vector<std::string>{"Game"});
  EXPECT_EQ(object->baseNames, std::vector<std::string>{"Object"});
  // The base is held twice: as a name and as a pointer resolved from it. The pointer is asserted
  // first because the next lines read through it.
  ASSERT_NE(game->baseClass, nullptr);
  EXPECT_EQ(game->baseClass->name, "Game");
  EXPECT_EQ(object->baseClass->name, "Object");
  EXPECT_NE(FieldOf(game, "obj"), nullptr);
  // Only object behaviours have an ID, which agrees with the constructors below: the object one
  // takes an id and the game one does not.
  EXPECT_EQ(FieldOf(game, "ID"), nullptr);
  EXPECT_NE(FieldOf(object, "obj"), nullptr);
  EXPECT_NE(FieldOf(object, "ID"), nullptr);
  // The constructors: (this, game) and (this, object, id), as the host
  // passes their arguments.
  ASSERT_EQ(game->constructors->functions.size(), 1u);
  std::vector<std::string> names;
  // The receiver is an ordinary entry of the parameter list here, so "this" is expected as the
  // first name.
  for (const bpParam* p : game->constructors->functions[0]->params) names.push_back(p->name);
  EXPECT_EQ(names, (std::vector<std::string>{"this", "game"}));
  names.clear();
  for (const bpParam* p : object->constructors->functions[0]->params) names.push_back(p->name);
  EXPECT_EQ(names, (std::vector<std::string>{"this", "object", "id"}));
  EXPECT_EQ(game->constructors->functions[0]->specialKind, kNativeMember);
  ASSERT_NE(game->destructor, nullptr);
  EXPECT_NE(game->destructor->native, 0u);
  // The hooks in slot order, each virtual, the first taking slot 1.
  ASSERT_EQ(game->functions.size(), 9u);
  ASSERT_EQ(object->functions.size(), 8u);
  // Slot 0 belongs to the destructor, so the hook at index k sits in slot k + 1. The default is
  // compared through NativeDefaultFor, which takes the slot along with the function's native
  // value.
  for (size_t k = 0; k < game->functions.size(); ++k) {
    const FunctionDef* f = game->functions[k];
    EXPECT_TRUE(f->isVirtual) << f->name;
    EXPECT_EQ(f->vtableSlot, static_cast<int32_t>(k) + 1) << f->name;
    // The native default of the slot is the prototype's entry k.
    EXPECT_EQ(NativeDefaultFor(f->native, static_cast<int32_t>(k) + 1),
              BehaviourDefaults(BehaviourKind::kGame)[k + 1])
        << f->name;
  }
  // Pins two hooks by name, since the loop alone would accept any order of names: Update at index
  // 2 is slot 3, OnContact at index 5 is slot 6.
  EXPECT_EQ(game->functions[2]->name, "Update");
  EXPECT_EQ(object->functions[5]->name, "OnContact");
  for (size_t k = 0; k < object->functions.size(); ++k)
    EXPECT_EQ(NativeDefaultFor(object->functions[k]->native, static_cast<int32_t>(k) + 1),
              BehaviourDefaults(BehaviourKind::kObject)[k + 1]);
}

// Records made here: the three constructor forms, a record without
// parameter names, an interface with a leading destructor, an empty class.
TavroWord Nothing(TavroWord) { return 0; }
// Neither function is called by the test. The records need only an address, and the count given to
// RawEntry matches the words each function takes: 1 for Nothing, 2 for this one.
TavroWord Nothing2(TavroWord, TavroWord) { return 0; }

TEST_F(BuiltinDeclarations, RecordsBecomeDeclarations) {
  DeclareBuiltins(session.Db());
  // Parameter, method and field arrays end with an empty record. The name arrays have no such end,
  // so each needs as many names as its parameter array has entries.
  static const NativeParam sParam[] = {{"s", tc::String}, {}};
  static const char* const sName[] = {"s"};
  static const NativeParam charsParam[] = {{"charArray", tc::CharArray}, {}};
  static const char* const charsName[] = {"charArray"};
  static const NativeParam addParams[] = {{"a", tc::RefString}, {"b", tc::String}, {}};
  static const NativeMethod methods[] = {
      {"Init", 1, RawEntry(reinterpret_cast<TavroWord>(&Nothing), 1), tc::Void, sParam, 0, sName},
      {"Init", 1, RawEntry(reinterpret_cast<TavroWord>(&Nothing2), 2), tc::String, charsParam, 0, charsName},
      {"Init", 1, RawEntry(reinterpret_cast<TavroWord>(&Nothing), 1), tc::String, nullptr, 0, nullptr},
      {"AddAssign", 1, RawEntry(reinterpret_cast<TavroWord>(&Nothing2), 2), tc::Void, addParams, 0, nullptr},
      {}};
  NativeClass probe;
  probe.name = "Probe";
  probe.methods = methods;
  // Four records go in and are split by name: the three called Init become constructors, and
  // AddAssign is left as the only function.
  ClassDef* c = DeclareNativeClass(probe);
  ASSERT_EQ(Named("Probe"), c);
  ASSERT_EQ(c->constructors->functions.size(), 3u);
  ASSERT_EQ(c->functions.size(), 1u);
  // The set lists the newest first.
  const FunctionDef* fromString = c->constructors->functions[2];
  // This is the first record, the one with a void result and a parameter "s". Its definition lists
  // no parameters, and its signature reads the same as that of the third record, which takes
  // nothing and returns a string.
  EXPECT_EQ(fromString->signature.ToString(), "FuncPtr<string>");
  EXPECT_TRUE(fromString->params.empty());
  const FunctionDef* fromChars = c->constructors->functions[1];
  EXPECT_EQ(fromChars->signature.ToString(), "FuncPtr<char[],string>");
  ASSERT_EQ(fromChars->params.size(), 1u);
  EXPECT_EQ(fromChars->params[0]->name, "charArray");
  EXPECT_EQ(c->constructors->functions[0]->signature.ToString(), "FuncPtr<string>");
  const FunctionDef* add = c->functions[0];
  // Two parameters give three signature entries because the result type takes a place as well, as
  // string does in FuncPtr<char[],string>.
  EXPECT_EQ(add->signature.args.size(), 3u);
  // Without a name array the parameter list stays empty; the types are then known from the
  // signature alone.
  EXPECT_TRUE(add->params.empty());
  EXPECT_NE(add->native, 0u);

  static const NativeParam reportParams[] = {{"this", tc::B2RayCastCallback}, {"f", tc::B2Fixture}, {"x", tc::Float}, {}};
  static const char* const reportNames[] = {"this", "fixture", "fraction"};
  static const NativeMethod report[] = {{"ReportFixture", 0, {}, tc::Float, reportParams, 1, reportNames}, {}};
  NativeClass callback;
  callback.name = "ProbeCallback";
  callback.methods = report;
  callback.leadingDestructor = 1;
  // The record never says outright that it is an interface. It has a leading destructor and an
  // operation with no native entry, and it comes out with its operation under interfaceFunctions
  // and none under functions.
  ClassDef* i = DeclareNativeClass(callback);
  EXPECT_TRUE(i->isInterface);
  EXPECT_TRUE(i->hasDestructorSlot);
  EXPECT_TRUE(i->functions.empty());
  ASSERT_EQ(i->interfaceFunctions.size(), 1u);
  // The record has three parameters but "this" is left out, so index 1 is the fraction. Its name
  // comes from the name array; the parameter record itself calls it "x".
  ASSERT_EQ(i->interfaceFunctions[0]->params.size(), 2u);
  EXPECT_EQ(i->interfaceFunctions[0]->params[1]->name, "fraction");

  static const NativeField fields[] = {{"a", tc::Int, 0}, {"b", tc::Float, 4}, {}};
  NativeClass empty;
  empty.name = "ProbeValue";
  // Skips the four real records and points at the empty one that ends the array, so this class has
  // no methods at all.
  empty.methods = methods + 4;
  empty.fields = fields;
  empty.size = 8;
  ClassDef* v = DeclareNativeClass(empty);
  EXPECT_TRUE(v->functions.empty());
  // The constructor set exists even when it has no members, so it can be read without a null
  // check.
  EXPECT_TRUE(v->constructors->functions.empty());
  ASSERT_EQ(v->fields.size(), 2u);
  EXPECT_EQ(v->fields[1]->offset, 4);
}

// A library of one class and one extension on the shared array class.
std::string LibraryText() {
  ClassDef* random = Class("Random");
  random->functions = {StaticFunction("Seven", kIntT, {}, Block({Return(Int(7))}))};
  auto* extension = new ExtensionDef();
  extension->name = "Array";
  extension->functions = {StaticFunction("Nothing", kVoidT, {}, Block({}))};
  // The text holds all that is needed of the trees, so both can be deleted right after it is made.
  std::string text = CodeText({random, extension});
  delete random;
  delete extension;
  // An empty text would make substr(1) throw. The first character is dropped because a library is
  // passed without it, while LoadCompiledScriptTexts gets the text whole.
  EXPECT_FALSE(text.empty());
  return text.substr(1);
}

TEST_F(BuiltinDeclarations, ALibraryTextDeclaresItsClassesAndExtensions) {
  TLogCapture log(kLogWarning);
  DeclareBuiltinsWithLibrary(session.Db(), LibraryText());
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
  ASSERT_NE(Named("Random"), nullptr);
  EXPECT_TRUE(Named("Random")->isChecked);
  ASSERT_EQ(LibraryExtensions().size(), 1u);
  // The extension's function is found through the array class itself, so the extension must have
  // been attached as well as listed.
  EXPECT_NE(ArrayClass()->FindMember("Nothing"), nullptr);
}

TEST_F(BuiltinDeclarations, ADamagedLibraryIsLoggedOnceAndTheRestWorks) {
  std::string text = LibraryText();
  // The length word claims more than the packed bytes can hold.
  std::string damaged = text;
  // Swapping in '/' or, where that already stands, '+' makes sure both characters change. As
  // base64 digits they are 63 and 62, so nearly all of the twelve bits they carry are set.
  damaged[0] = damaged[0] == '/' ? '+' : '/';
  damaged[1] = damaged[1] == '/' ? '+' : '/';
  // A stream cut short inflates to another size.
  std::string cut = text.substr(0, text.size() - 8);
  // The cut text lost eight characters, two whole base64 groups or six bytes, so its grouping is
  // intact and the fault shows only in the data it decodes to.
  for (const std::string& bad : {damaged, cut, std::string("not base64 at all"), std::string()}) {
    // A new capture for each input, so the count of one line below belongs to that input alone.
    TLogCapture log(kLogError);
    DeclareBuiltinsWithLibrary(session.Db(), bad);
    ASSERT_EQ(log.lines.size(), 1u) << log.Joined();
    EXPECT_NE(log.lines[0].find("decompressing code failed"), std::string::npos) << log.Joined();
    EXPECT_EQ(Named("Random"), nullptr);
    EXPECT_TRUE(LibraryExtensions().empty());
    EXPECT_NE(Named("GameBehaviour"), nullptr);
    EXPECT_NE(Named("KesObj"), nullptr);
    // The next pass declares everything again, so the classes of this one have to go first.
    UnloadScripts();
  }
}

TEST_F(BuiltinDeclarations, ALibraryThatDoesNotCheckIsLogged) {
  ClassDef* broken = Class("Broken");
  // The text itself is well formed and unpacks; what fails is the check, as no variable "nowhere"
  // exists.
  broken->functions = {StaticFunction("Bad", kIntT, {}, Block({Return(Var("nowhere"))}))};
  const std::string text = CodeText({broken});
  delete broken;
  TLogCapture log(kLogError);
  DeclareBuiltinsWithLibrary(session.Db(), text.substr(1));
  // Unlike damage to the text, a failed check is not held to one line; the unknown name just has
  // to appear somewhere in the log.
  ASSERT_FALSE(log.lines.empty());
  EXPECT_NE(log.Joined().find("nowhere"), std::string::npos) << log.Joined();
}

// A behaviour compiled against the declarations: overriding Update keeps
// the prototype's defaults in the other slots, and the host's calls reach it.
TEST_F(BuiltinDeclarations, AScriptBehaviourKeepsThePrototypesDefaults) {
  DeclareBuiltins(session.Db());
  ClassDef* mover = Class("Mover", {"GameBehaviour"});
  FunctionDef* update = Method("Update", "Mover", kVoidT, {Param("delta", kIntT)},
                               Block({Assign(Member(Var("Seen"), "last"), Var("delta"))}));
  // Marks the method as taking over the inherited slot for Update; the slot comparison below
  // depends on it.
  update->isOverride = 1;
  mover->functions = {update};
  ClassDef* seen = Class("Seen");
  // Starts at -1, so the 16 expected at the end can only come from the hook's assignment.
  seen->fields = {Field("last", &kIntT, Int(-1), true)};
  TLogCapture log(kLogWarning);
  // Mover uses Seen but stands before it in the text, so the reference must resolve whatever the
  // order of the classes.
  LoadCompiledScriptTexts({CodeText({mover, seen})});
  delete mover;
  delete seen;
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
  ClassDef* loaded = ScriptClassTable().Lookup("Mover");
  ASSERT_NE(loaded, nullptr);
  ASSERT_FALSE(loaded->vtableStorage.empty());
  // The first stored word lies in front of the table, hence the + 1: slot 3, Update, is word 4 of
  // the storage.
  const TavroWord* table = loaded->vtableStorage[0].data() + 1;
  const TavroWord* defaults = BehaviourDefaults(BehaviourKind::kGame);
  // Starts at 1 because slot 0 is the destructor's, which is not expected to equal the prototype's
  // entry.
  for (int32_t slot = 1; slot < game_hook::kCount; ++slot) {
    if (slot == game_hook::kUpdate) {
      EXPECT_NE(table[slot], defaults[slot]);
    } else {
      EXPECT_EQ(table[slot], defaults[slot]) << slot;
    }
  }

  TCompiledScriptHost::TConstructor ctor;
  TavroScriptHost& host = TavroHost();
  ASSERT_TRUE(host.FindConstructor("Mover", ctor));
  const TavroWord game = host.CreateScriptObject(session.Db().GetGameObject());
  // The arguments follow the constructor's (this, game). The first is 0 because the instance does
  // not exist yet; it is what the call returns.
  const TavroWord instance = host.CallConstructor(ctor, {0, game});
  ASSERT_NE(instance, 0u);
  host.CallAwake(instance);
  host.CallBehaviourHook(instance, game_hook::kUpdate, 16);
  // Seen has one static field, so it is word 0. The word is narrowed to 32 bits because the field
  // is an int.
  EXPECT_EQ(static_cast<int32_t>(ScriptClassTable().Lookup("Seen")->staticData[0]), 16);
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
  // The test holds a reference to both objects and gives them back, the behaviour before the game
  // it was built with.
  StructDeref(instance);
  StructDeref(game);
}

}  // namespace

}  // namespace builtin_declarations_test
