// The fixture project tests/data/game_fixture.xml: what it covers, and that
// the game database reads it and writes it back unchanged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <rapidxml/rapidxml.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/io/file.h"
#include "foundation/text/text_convert.h"
#include "objectmodel/binary_project.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/project_reader.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/texts.h"
#include "schema/version_range.h"
#include "support/temp_tree.h"
#include "support/test_paths.h"

namespace game_fixture_test {

namespace {

using Node = rapidxml::xml_node<char>;

std::string FixturePath() { return std::string(KES_TEST_DATA_DIR) + "/game_fixture.xml"; }

// Binary mode keeps line ends as they are, which the byte comparisons need. A file that cannot be
// opened gives an empty string and no error.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The fixture parsed in place; the text must outlive the document.
struct Fixture {
  // Declared before doc so that it is destroyed after it: the nodes point into this buffer.
  // Changing the vector after parsing would leave them dangling.
  std::vector<char> text;
  rapidxml::xml_document<char> doc;
  Node* root = nullptr;

  Fixture() {
    const std::string bytes = ReadBytes(FixturePath());
    text.assign(bytes.begin(), bytes.end());
    // rapidxml takes no length and reads up to a terminating zero.
    text.push_back('\0');
    // This mode leaves the buffer untouched, so names and values are not zero-terminated and
    // entities stay unexpanded. They must be read together with their sizes, as the helpers below
    // do.
    doc.parse<rapidxml::parse_non_destructive>(text.data());
    // Null when the text holds no element, so the tests assert root before using it. Malformed
    // text makes parse throw instead.
    root = doc.first_node();
  }
};

std::string NameOf(const Node* n) { return std::string(n->name(), n->name_size()); }
// A missing attribute and an empty one both come back as an empty string.
std::string AttributeOf(const Node* n, const char* name) {
  const auto* a = n->first_attribute(name);
  return a ? std::string(a->value(), a->value_size()) : std::string();
}

// Relies on ids being consecutive in the order of the name table: the name at position 3 has id
// kFirstGameXmlId + 3. An unknown name gives -1, which CollectKinds passes on to FindFieldDef,
// skipping whatever finds no definition.
int FieldIdByName(const std::string& name) {
  const auto names = schema::GameXmlNames();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return schema::kFirstGameXmlId + static_cast<int>(i);
  return -1;
}

// Kinds of the fields that an object element carries with a value other
// than what a new object has: attributes count when present (every scalar
// is written), list elements only when they hold an entry, links only when
// they name an object.
void CollectKinds(const Node* object, int tableIndex, std::set<int>& kinds) {
  for (const auto* a = object->first_attribute(); a; a = a->next_attribute()) {
    const schema::FieldDef* f = schema::FindFieldDef(tableIndex, FieldIdByName(std::string(a->name(), a->name_size())));
    if (f) kinds.insert(f->kind);
  }
  for (const Node* child = object->first_node(); child; child = child->next_sibling()) {
    const schema::FieldDef* f = schema::FindFieldDef(tableIndex, FieldIdByName(NameOf(child)));
    if (!f) continue;
    if (f->kind == schema::kLink) {
      // An unset link is still written, with id "-1", so the presence of the element proves
      // nothing.
      if (AttributeOf(child, "id") != "-1") kinds.insert(f->kind);
    } else if (f->kind == schema::kPoint || f->kind == schema::kRect || f->kind == schema::kSprite) {
      // These elements count by being present, like attributes, and need no child entries.
      kinds.insert(f->kind);
    } else if (child->first_node()) {
      kinds.insert(f->kind);
    }
  }
}

TEST(GameFixture, HoldsEveryTableOfAProjectFileAndEveryFieldKind) {
  Fixture fx;
  ASSERT_NE(fx.root, nullptr);
  EXPECT_EQ(NameOf(fx.root), "KestraluneAdventure");
  EXPECT_EQ(AttributeOf(fx.root, "version"), "198");

  std::map<int, const Node*> tables;
  const Node* game = nullptr;
  for (const Node* n = fx.root->first_node(); n; n = n->next_sibling()) {
    if (NameOf(n) == "Game") {
      game = n;
      continue;
    }
    const std::string id = AttributeOf(n, "tableId");
    // Stops before std::stoi, which throws on an empty string.
    ASSERT_FALSE(id.empty()) << NameOf(n);
    // emplace refuses a key that is already there, so a second element with the same tableId is
    // reported and the first one is kept.
    EXPECT_TRUE(tables.emplace(std::stoi(id), n).second) << "table twice: " << NameOf(n);
  }
  ASSERT_NE(game, nullptr);

  std::set<int> kinds;
  // The game object belongs to no table, and its fields are looked up under index -1.
  CollectKinds(game, -1, kinds);
  for (const schema::TableDef& t : schema::GameTableDefs()) {
    SCOPED_TRACE(std::string(t.plural));
    const bool expected = schema::TableInFile(t, false, 198);
    const auto it = tables.find(t.index);
    // Works in both directions: a table that belongs in a version 198 file must be there, and a
    // known table that does not belong must be absent.
    ASSERT_EQ(it != tables.end(), expected);
    if (!expected) continue;
    EXPECT_EQ(NameOf(it->second), t.plural);
    // At least one object in every table; the objects use the table's element.
    ASSERT_NE(it->second->first_node(), nullptr);
    for (const Node* o = it->second->first_node(); o; o = o->next_sibling()) {
      EXPECT_EQ(NameOf(o), t.singular);
      CollectKinds(o, t.index, kinds);
    }
  }
  // Written out by hand, so a new field kind is only demanded of the fixture once it is added
  // here.
  const std::set<int> all = {schema::kBool,       schema::kInt,      schema::kString,     schema::kPath,
                             schema::kFloat,      schema::kRectList, schema::kSpriteList, schema::kPointList,
                             schema::kStringList, schema::kIntList,  schema::kPathList,   schema::kFloatList,
                             schema::kPoint,      schema::kRect,     schema::kSprite,     schema::kLink,
                             schema::kLinkList,   schema::kTextList, schema::kBoolList};
  for (int kind : all) EXPECT_TRUE(kinds.count(kind)) << "no field of kind " << kind << " holds a value";
}

TEST(GameFixture, TextsHaveEntriesInBothLanguages) {
  Fixture fx;
  ASSERT_NE(fx.root, nullptr);
  std::set<std::string> languages;
  int texts = 0, bilingual = 0;
  for (const Node* n = fx.root->first_node(); n; n = n->next_sibling()) {
    if (NameOf(n) == "Languages")
      for (const Node* l = n->first_node(); l; l = l->next_sibling()) languages.insert(AttributeOf(l, "id"));
    if (NameOf(n) != "Texts") continue;
    for (const Node* t = n->first_node(); t; t = t->next_sibling()) {
      const Node* entries = t->first_node("TextTextLanguages");
      // Texts without an entries element are left out of both counts.
      if (!entries) continue;
      ++texts;
      std::set<std::string> of;
      // A set of language ids, so two entries for the same language count once and do not make a
      // text bilingual.
      for (const Node* e = entries->first_node(); e; e = e->next_sibling()) of.insert(AttributeOf(e, "int"));
      if (of.size() == 2) ++bilingual;
    }
  }
  EXPECT_EQ(languages, (std::set<std::string>{"0", "1"}));
  // Keeps the next check from passing on nothing, as 0 would equal 0 if no text had entries.
  EXPECT_GT(texts, 5);
  EXPECT_EQ(bilingual, texts);
}

// A temporary file of this test, in a folder of its own; removed when done.
class TTempFile {
 public:
  explicit TTempFile(const char* suffix) : path_(tree_.At(std::string("fixture") + suffix)) {}
  const std::string& Path() const { return path_; }
  // Widens the path byte by byte, which is right for ASCII paths only.
  TString Wide() const { return TString(path_.begin(), path_.end()); }

 private:
  // Must stay above path_: members are initialised in declaration order, and path_ is computed
  // from tree_. The folder also has to live as long as the path is in use.
  TempTree tree_;
  std::string path_;
};

TString FixtureWide() {
  const std::string path = FixturePath();
  return TString(path.begin(), path.end());
}

std::string ToUtf8(const TString& text) { return WideToUtf8(text); }

// The fixture's objects as a reader finds them: names, links between tables
// and texts in both languages.
void ExpectTheLighthouse(TKestraluneGame& db) {
  namespace id = schema::id;
  namespace tb = schema::table;
  TKestraluneObject* game = db.GameObject();
  // A failed ASSERT leaves only this helper. The calling test carries on with its remaining
  // checks.
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(ToUtf8(game->GetStr(id::GameGameName)), "Lighthouse");
  EXPECT_EQ(game->GetPoint(id::GameWindowResolution), TPoint(640, 480));
  TKestraluneObject* shore = game->GetLink(id::GameFirstScene);
  ASSERT_NE(shore, nullptr);
  EXPECT_EQ(ToUtf8(shore->GetName().ToWide()), "Shore");
  TKesObjRefList objects;
  ASSERT_TRUE(shore->GetLinksSorted(id::SceneObjects, objects));
  ASSERT_EQ(objects.Size(), 1u);
  TKestraluneObject* door = objects.At(0).Get();
  EXPECT_EQ(door->GetParent(), shore);
  TKesObjRefList actions, parts;
  ASSERT_TRUE(door->GetLinksSorted(id::ObjectActions, actions));
  ASSERT_EQ(actions.Size(), 1u);
  EXPECT_EQ(actions.At(0).GetInt(id::ActionExecutionType), 6);
  ASSERT_TRUE(actions.At(0).Get()->GetLinksSorted(id::ActionActionParts, parts));
  ASSERT_EQ(parts.Size(), 3u);
  // Follows a link from an action part into another table, which shows that references between
  // tables were resolved after reading.
  TKestraluneObject* hasKey = parts.At(0).Get()->GetLink(id::ActionPartLink);
  ASSERT_NE(hasKey, nullptr);
  EXPECT_EQ(ToUtf8(hasKey->GetName().ToWide()), "HasKey");
  EXPECT_EQ(hasKey->GetId().GetTableIndex(), tb::Conditions);

  TKestraluneObject* keeper = game->GetLink(id::GameFirstCharacter);
  ASSERT_NE(keeper, nullptr);
  TKestraluneObject* coat = keeper->GetLink(id::CharacterCurrentOutfit);
  ASSERT_NE(coat, nullptr);
  EXPECT_EQ(coat->GetParent(), keeper);
  EXPECT_EQ(coat->GetListCount(id::OutfitWalkAnimations), 4);

  // Texts by language, speech from the speech language.
  TKesObjRefList languages;
  ASSERT_TRUE(game->GetLinksSorted(id::GameLanguages, languages));
  ASSERT_EQ(languages.Size(), 2u);
  // Made once and read under two languages: GetText picks the entry for the language that is
  // current at the time of the call.
  TTextRef doorName(TKesObjRef(door->GetLink(id::ObjectName)));
  // The second language comes first, so each read follows a real switch. The first language is
  // left as the current one on return.
  SetCurrentLanguage(languages.At(1));
  // The expected text is spelled as UTF-8 bytes. The escape \xBC ends there because r is not a hex
  // digit.
  EXPECT_EQ(ToUtf8(doorName.GetText()), "Leuchtturmt\xC3\xBCr");
  SetCurrentLanguage(languages.At(0));
  EXPECT_EQ(ToUtf8(doorName.GetText()), "Lighthouse door");
}

TEST(GameFixture, LoadsInOnePhaseAndIsWrittenBackByteForByte) {
  const std::string bytes = ReadBytes(FixturePath());
  // ReadBytes is silent about a missing file, so that case is caught here and not as a confusing
  // load failure.
  ASSERT_FALSE(bytes.empty());
  TKestraluneGame db;
  // Starts at a value that no file carries, so 198 afterwards shows that Load filled it in.
  int32_t version = -1;
  ASSERT_TRUE(db.Load(FixtureWide(), TString(), false, kLoadPhaseSingle, &version, nullptr, nullptr));
  EXPECT_EQ(version, 198);
  ExpectTheLighthouse(db);

  // The text built in memory and the file written by Save are checked separately, and both must
  // equal the source bytes.
  EXPECT_EQ(ToUtf8(db.SaveToString()), bytes);
  TTempFile saved(".xml");
  ASSERT_TRUE(db.Save(saved.Wide(), nullptr));
  EXPECT_EQ(ReadBytes(saved.Path()), bytes);
}

TEST(GameFixture, LoadsInTwoPhases) {
  const std::string bytes = ReadBytes(FixturePath());
  TKestraluneGame db;
  int32_t version = -1;
  ASSERT_TRUE(db.Load(FixtureWide(), TString(), false, kLoadPhaseFirst, &version, nullptr, nullptr));
  // The first phase brings the loading screen and nothing else.
  EXPECT_EQ(db.GetObjectCount(schema::table::Loadings), 1);
  EXPECT_EQ(db.GetObjectCount(schema::table::Scenes), 0);
  EXPECT_EQ(db.GetObjectCount(schema::table::Texts), 0);
  // Loads into the same database, on top of what the first phase left there. The byte comparison
  // at the end would show a loading screen that was read twice or lost.
  ASSERT_TRUE(db.Load(FixtureWide(), TString(), false, kLoadPhaseSecond, &version, nullptr, nullptr));
  EXPECT_EQ(version, 198);
  ExpectTheLighthouse(db);
  EXPECT_EQ(ToUtf8(db.SaveToString()), bytes);
}

TEST(GameFixture, GoesToTheBinaryFormAndBackUnchanged) {
  const std::string bytes = ReadBytes(FixturePath());
  TKestraluneGame db;
  ASSERT_TRUE(db.Load(FixtureWide(), TString(), false, kLoadPhaseSingle, nullptr, nullptr, nullptr));
  // A ".xob" target is written in the binary form.
  TTempFile binary(".xob");
  ASSERT_TRUE(db.Save(binary.Wide(), nullptr));
  // Taking the first four characters is fine even for an empty file; the comparison then simply
  // fails.
  EXPECT_EQ(ReadBytes(binary.Path()).substr(0, 4), "KBIN");

  // A second, fresh database, so everything found in it must have come from the binary file.
  TKestraluneGame back;
  int32_t version = -1;
  ASSERT_TRUE(back.Load(binary.Wide(), TString(), false, kLoadPhaseSingle, &version, nullptr, nullptr));
  EXPECT_EQ(version, 198);
  ExpectTheLighthouse(back);
  // Compared as XML with the original fixture, so a value lost on the way through the binary form
  // shows up even if ExpectTheLighthouse does not look at it.
  EXPECT_EQ(ToUtf8(back.SaveToString()), bytes);

  // The binary form of what came back is the same file again.
  TTempFile again(".xob");
  // Calls the binary writer directly, where the first file went through Save. Equal bytes show
  // that both routes agree and that the output is repeatable after a round trip.
  ASSERT_TRUE(WriteBinaryProject(back, again.Wide(), nullptr, false, nullptr));
  EXPECT_EQ(ReadBytes(again.Path()), ReadBytes(binary.Path()));
}

}  // namespace

}  // namespace game_fixture_test
