// The bridge's declarations: the core catalogue, the engine classes made
// from the fixture's schema, and a program compiled against them reading
// and writing the game's fields.
#include <algorithm>
#include <map>
#include <set>

#include "bridge_fixture.h"
#include "schema/schema_data.h"
#include "support/log_capture.h"
#include "tavro/compiler/code_natives.h"
#include "tavro/runtime/bridge/declarations.h"
#include "tavro/runtime/core/unloading.h"

namespace tavro_bridge_test {
namespace declarations_test {

namespace tbl = schema::table;

// Checks the tables that start-up fills with classes, enums and the variable game. The fixture
// installs the runtime and declares the core classes in two steps, before and after the engine
// classes made from the session's schema; the tests then look the results up by name. The engine
// test walks the schema itself, works out the expected property names and types field by field,
// and calls two declared natives by address. The name helpers list a class's own members in
// declared order, since order is part of what is compared.
std::vector<std::string> FunctionNames(const ClassDef* c) {
  std::vector<std::string> names;
  for (const FunctionDef* f : c->functions) names.push_back(f->name);
  return names;
}
std::vector<std::string> PropertyNames(const ClassDef* c) {
  std::vector<std::string> names;
  for (const FieldDef* p : c->properties) names.push_back(p->name);
  return names;
}
// Looks only at the class's own properties, not those of its bases, and gives null for a null
// class, so a missing class fails an expectation instead of crashing.
const FieldDef* PropertyOf(const ClassDef* c, const std::string& name) {
  if (c == nullptr) return nullptr;
  for (const FieldDef* p : c->properties)
    if (p->name == name) return p;
  return nullptr;
}

// The declarations alone on empty tables, as start-up makes them.
class Declarations : public ::testing::Test {
 protected:
  luatest::TLuaSession session;

  // The order matters: engine classes take KesObj as their base, and the last call extends Game,
  // which exists only once the schema's classes are declared.
  void SetUp() override {
    ClearVarNodeIndex();
    InstallTavroRuntime();
    RegisterTypeKeywords();
    DeclareCoreClasses();
    DeclareEngineClasses(session.Db());
    DeclareCoreClassesAfterEngine();
  }
  // Scripts are unloaded while the runtime they use is still installed, so uninstalling comes
  // last.
  void TearDown() override {
    UnloadScripts();
    TypeKeywordTable().Clear();
    UninstallTavroRuntime();
  }
  ClassDef* Class(const std::string& name) { return TypeTable().Lookup(name); }
};

TEST_F(Declarations, TheCoreCatalogueInItsOrder) {
  struct Expect {
    const char* cls;
    std::vector<std::string> functions;
    std::vector<std::string> properties;
  };
  // Vectors are compared with their order, so a moved declaration fails like a missing one. A name
  // given more than once is overloaded: KesObj has three To.
  const Expect expected[] = {
      {"enum", {"Eq", "Neq", "ToString", "IndexString"}, {}},
      {"object", {"Neq", "Eq", "ToString", "Assign"}, {"Refcount"}},
      {"pobject", {"Neq", "Eq", "Assign"}, {}},
      {"EventHandler", {"Call", "AddAssign", "SubAssign"}, {}},
      {"IIEventHandler", {"Call", "AddAssign", "SubAssign"}, {}},
      {"IEventHandler", {"Call", "AddAssign", "SubAssign"}, {}},
      {"Kes", {"SetDelay", "GetGame"}, {"MainLoop", "IIEvent"}},
      {"Debug", {"Print"}, {"Stack"}},
      {"KesObj",
       {"Eq", "Neq", "ToString", "To", "To", "To", "AddListener", "RemoveListener"},
       {"Name", "Id", "TableId", "Parent", "ParentField"}},
      {"KesObjList", {"IndexInt", "IndexString", "Len"}, {}},
      {"KesObjPtr", {"GetObj"}, {}},
      {"TextTextHookList", {"AddAssign", "SubAssign"}, {}},
      {"TextRenderHookList", {"AddAssign", "SubAssign"}, {}},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.cls);
    ClassDef* c = Class(e.cls);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(FunctionNames(c), e.functions);
    EXPECT_EQ(PropertyNames(c), e.properties);
  }
  EXPECT_EQ(Class("Array"), ArrayClass());
  EXPECT_EQ(BasicTypeClassTable().Lookup(TypeKind::Any), Class("any"));
  EXPECT_EQ(BasicTypeClassTable().Lookup(TypeKind::Enum), Class("enum"));
  // Emission knows these by address.
  const ClassDef* object = Class("object");
  // The positions follow the list above: object declares Neq before Eq, while enum has Eq first,
  // so index 0 is the inequality here.
  EXPECT_EQ(object->functions[0]->native, reinterpret_cast<TavroWord>(&ObjectsDiffer));
  EXPECT_EQ(object->functions[1]->native, reinterpret_cast<TavroWord>(&ObjectsEqual));
  EXPECT_EQ(object->functions[2]->native, reinterpret_cast<TavroWord>(&ObjectToString));
  EXPECT_EQ(Class("enum")->functions[3]->native, reinterpret_cast<TavroWord>(&EnumValueByName));
  // The three To overloads differ in the target's type: point, int, float.
  const ClassDef* kesObj = Class("KesObj");
  std::vector<std::string> targets;
  for (const FunctionDef* f : kesObj->functions)
    if (f->name == "To") targets.push_back(f->signature.args.at(2).ToString());
  EXPECT_EQ(targets, (std::vector<std::string>{"point", "int", "float"}));
  EXPECT_EQ(kesObj->baseNames, (std::vector<std::string>{"object"}));
  ASSERT_NE(kesObj->destructor, nullptr);
  EXPECT_EQ(kesObj->destructor->native, KesObjVtable()[0]);

  const EnumDef* ease = EnumTable().Lookup("Ease");
  ASSERT_NE(ease, nullptr);
  ASSERT_EQ(ease->entries.size(), 33u);
  const std::pair<const char*, int32_t> some[] = {
      {"BackIn", 0}, {"CubicIn", 9}, {"LinearInOut", 17}, {"SineInOut", 32}};
  for (const auto& [name, value] : some) {
    const auto it =
        std::find_if(ease->entries.begin(), ease->entries.end(), [&](const EnumEntry& e) { return e.name == name; });
    ASSERT_NE(it, ease->entries.end()) << name;
    EXPECT_EQ(it->value, value) << name;
  }
  // Game's additions, and the variable game: a wrapper of the game object.
  EXPECT_EQ(FunctionNames(Class("Game")).back(), "AttachBehaviour");
  EXPECT_NE(PropertyOf(Class("Game"), "TextRenderHook"), nullptr);
  const GlobalObject g = GlobalObjectTable().Lookup("game");
  ASSERT_NE(g.value, 0u);
  EXPECT_TRUE(reinterpret_cast<KesObj*>(g.value)->handle.Equals(session.Db().GetGameObject()));
  Held other(KesGetGame());
  // KesGetGame gives a different wrapper from the variable's, so addresses do not tell whether two
  // wrappers mean one object; the handle comparison above does.
  EXPECT_NE(other.word, g.value);
}

TEST_F(Declarations, EngineClassesFollowTheSchema) {
  const TKestralune& db = session.Db();
  // Links of the map are typed by their target table's class.
  const FieldDef* scene = PropertyOf(Class("Game"), "CurrentScene");
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->type.ToString(), "Scene");
  // The id comes from the full name, table prefix included; the property drops "Game" from
  // "GameCurrentScene".
  EXPECT_EQ(scene->fieldId, GetXMLNameId(u"GameCurrentScene"));
  EXPECT_NE(scene->setterNative, 0u);
  const FieldDef* nameLink = PropertyOf(Class("Character"), "NameLink");
  ASSERT_NE(nameLink, nullptr);
  EXPECT_EQ(nameLink->type.ToString(), "Text");
  EXPECT_EQ(PropertyOf(Class("Character"), "Name"), nullptr);  // KesObj's Name stays
  EXPECT_NE(PropertyOf(Class("ActiveText"), "Font"), nullptr);
  EXPECT_EQ(Class("Character")->baseNames, (std::vector<std::string>{"KesObj"}));

  // Per field: renames, types by kind, KesField entries for every field.
  std::set<int32_t> kinds;
  // Runs on over the tables without a reset, because KesField's entries and KesFieldPairs hold the
  // fields of one table after another in this same order.
  size_t fields = 0;
  const EnumDef* kesField = EnumTable().Lookup("KesField");
  ASSERT_NE(kesField, nullptr);
  for (int32_t t = kFirstTableIndex; t <= kLastTableIndex; ++t) {
    // A negative index is the game's own table, whose class is named here by hand; it gets no list
    // class, as the GameList check after the loop shows.
    const std::string singular = t < 0 ? "Game" : db.GetTableSingularName(t, false);
    const ClassDef* cls = Class(singular);
    ASSERT_NE(cls, nullptr) << singular;
    const size_t prefix = static_cast<size_t>(FieldPrefixLength(t, db));
    for (const TFieldDescriptor& f : db.GetTableTypeGroup(t)->Fields()) {
      // Stops before the entries are indexed out of range if the schema has more fields than the
      // enum.
      ASSERT_LT(fields, kesField->entries.size());
      EXPECT_EQ(kesField->entries[fields].name, GetXMLName(f.fieldId));
      EXPECT_EQ(kesField->entries[fields].value, f.fieldId);
      EXPECT_EQ(KesFieldPairs()[fields].table, t);
      EXPECT_EQ(KesFieldPairs()[fields].kind, f.kind);
      // Counted before the continue below, so fields without a property still take a KesField
      // entry.
      ++fields;
      kinds.insert(f.kind);
      std::string name = std::string(GetXMLName(f.fieldId)).substr(prefix);
      // String fields called Id or Name, and links called Name, would collide with the properties
      // taken from KesObj, so they are declared under other names: a string Name becomes
      // NameField, a link Name becomes NameLink.
      if (f.kind == kFieldString && (name == "Id" || name == "Name")) name = name == "Id" ? "GameId" : "NameField";
      if (f.kind == kFieldLink && name == "Name") name = "NameLink";
      const FieldDef* p = PropertyOf(cls, name);
      // These two kinds are declared in KesField but not as properties, so nothing more is checked
      // for them.
      if (f.kind == 5 || f.kind == 19) {
        EXPECT_EQ(p, nullptr) << name;
        continue;
      }
      ASSERT_NE(p, nullptr) << singular << "." << name;
      // Stays empty for kinds whose type this walk does not predict; those only need to exist.
      std::string type;
      if (f.kind == kFieldPathList) type = "string[]";
      if (f.kind == kFieldLink && LinkMapTarget(f.fieldId) == kNoLinkTable) type = "KesObj";
      if (f.kind == kFieldLinkList && f.linkTable == kNoLinkTable) type = "KesObjList";
      if (!type.empty()) {
        EXPECT_EQ(p->type.ToString(), type) << name;
      }
    }
    if (t >= 0) {
      const ClassDef* plural = Class(db.GetTablePluralName(t, false));
      ASSERT_NE(plural, nullptr);
      // The plural class and the list class hold the same three names in different order; the
      // calls below by position, Len at 1 and IndexInt at 2, rely on this one.
      EXPECT_EQ(FunctionNames(plural), (std::vector<std::string>{"IndexString", "Len", "IndexInt"}));
      EXPECT_TRUE(std::all_of(plural->functions.begin(), plural->functions.end(),
                              [](const FunctionDef* f) { return f->isStatic != 0; }));
      const ClassDef* list = Class(singular + "List");
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(FunctionNames(list), (std::vector<std::string>{"IndexInt", "IndexString", "Len"}));
    }
  }
  EXPECT_EQ(fields, kesField->entries.size());
  EXPECT_TRUE(kinds.count(kFieldPathList)) << "the fixture's schema has a path list";
  EXPECT_EQ(Class("GameList"), nullptr);

  // The plural statics carry their table as a bound word ahead of the
  // declared arguments: Characters.Len and IndexInt(0).
  const ClassDef* characters = Class(db.GetTablePluralName(tbl::Characters, false));
  for (const FunctionDef* f : characters->functions) {
    EXPECT_EQ(f->hasBoundArgument, 1) << f->name;
    EXPECT_EQ(f->boundArgument, tbl::Characters) << f->name;
  }
  using Len = TavroWord (*)(TavroWord);
  using IndexInt = TavroWord (*)(TavroWord, TavroWord);
  // Called as a bare function, so the test passes the bound table word itself; the count is in the
  // low 32 bits.
  EXPECT_EQ(static_cast<int32_t>(reinterpret_cast<Len>(characters->functions[1]->native)(tbl::Characters)),
            TableLen(tbl::Characters));
  Held first(reinterpret_cast<IndexInt>(characters->functions[2]->native)(tbl::Characters, 0));
  ASSERT_NE(first.word, 0u);
  TTable* table = nullptr;
  ASSERT_TRUE(db.GetTable(tbl::Characters, table));
  TKesObjRef expected;
  ASSERT_TRUE(table->GetObjectAt(0, expected));
  // Compared by handle with the table's own object 0, because the native returns a wrapper.
  EXPECT_TRUE(first.as<KesObj>()->handle.Equals(expected));
}

TEST_F(Declarations, EveryLinkMapFieldIsALinkOfTheSchema) {
  // Pinned, so adding or dropping a map entry fails here until the number is changed too.
  EXPECT_EQ(LinkMapSize(), 105);
  // Against the whole schema: some map fields belong to older versions
  // than the fixture's layout holds.
  for (int32_t id : LinkMapFields()) {
    const int table = schema::FindFieldTable(id);
    const schema::FieldDef* f = schema::FindFieldDef(table, id);
    ASSERT_NE(f, nullptr) << GetXMLName(id) << " is no field of the schema";
    EXPECT_EQ(f->kind, kFieldLink) << GetXMLName(id);
    // The map's target is the one the name says: "...Scene" a scene.
    const std::string target = session.Db().GetTableSingularName(LinkMapTarget(id), false);
    EXPECT_FALSE(target.empty()) << GetXMLName(id);
  }
}

}  // namespace declarations_test
}  // namespace tavro_bridge_test
