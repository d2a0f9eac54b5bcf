// The engine-object bridge on the game fixture: wrappers and their class
// tables, every field kind through its getter and setter, null handles,
// identity, lookups and lists, the behaviour natives.
#include <cmath>

#include "bridge_fixture.h"
#include "schema/schema_data.h"
#include "support/log_capture.h"
#include "tavro/compiler/code_generation.h"

namespace tavro_bridge_test {
namespace engine_bridge_test {

namespace tbl = schema::table;

// Makes an empty array whose class comes from the name and whose C++ layout comes from A. Nothing
// checks that the two agree, so the caller must pair them correctly: "int[]" with IntArray,
// "bool[]" with ByteArray. The caller owns the result, and the tests hand it to a Held.
template <class A>
A* NewArray(const char* name) {
  return reinterpret_cast<A*>(ClassArrayNew<A>(ContainerVtable(TypeTable().Lookup(name))));
}

// Arrays of structs need more than a class table: the element size in bytes and the functions that
// destroy, assign and copy one element. All four come from the class found under the array's name,
// so elements that own memory, such as a sprite with its path, are handled by their own functions.
ValueBlockArray* NewBlocks(const char* name) {
  ClassDef* c = TypeTable().Lookup(name);
  return reinterpret_cast<ValueBlockArray*>(ClassArrayNew<ValueBlockArray>(
      ContainerVtable(c), static_cast<TavroWord>(c->structSize), reinterpret_cast<TavroWord>(c->destroyValue),
      reinterpret_cast<TavroWord>(c->assignValue), reinterpret_cast<TavroWord>(c->copyValue)));
}

// Gives a reference into the array's own storage, not a copy, so the array must still be held
// while it is used. V has to be the type the array was made for, as the casts check nothing.
template <class V>
const V& BlockAt(TavroWord array, uint32_t i) {
  return *reinterpret_cast<const V*>(reinterpret_cast<ValueBlockArray*>(array)->storage.At(i));
}

// Where a field of each kind lives: the first object of a table with
// objects whose layout has a stored field of that kind.
struct Place {
  TKesObjRef object;
  // Stays at -1 when the search finds nothing; the test's ASSERT_GE on the field relies on that.
  int32_t field = -1;
  int32_t linkTable = kNoLinkTable;
};

// One pass per field kind: find a stored field, wrap its object, register a listener, write
// through the kind's setter and read back through its getter. The switch leaves its result in
// stored, and the checks after it are common to all kinds. The writes change the fixture's
// objects, and later passes run on what earlier ones left.
TEST_F(BridgeTest, EveryFieldKindWritesThroughItsSetterReadsBackAndIsHeard) {
  auto find = [&](int32_t kind) {
    for (int32_t t = kFirstTableIndex; t <= kLastTableIndex; ++t) {
      // Index -1 stands for the game object, which is fetched from the database directly, while
      // the other indices use the first object of their table.
      TKesObjRef object = t == -1 ? session.Db().GetGameObject() : First(t);
      const TTypeGroup* layout = session.Db().GetTableTypeGroup(t);
      // A table without objects or without a layout is passed over, so a kind that occurs nowhere
      // else counts as not found.
      if (object.IsNull() || layout == nullptr) continue;
      for (const TFieldDescriptor& f : layout->Fields())
        if (f.kind == kind && f.stored != 0) return Place{object, f.fieldId, f.linkTable};
    }
    return Place{};
  };
  // The listener writes into this vector, so the vector has to outlive it. One listener serves all
  // the passes and is registered anew with each pass's wrapper.
  std::vector<Heard> heard;
  const TavroWord listener = FakeListener::Make(heard);
  int32_t kinds = 0;
  for (int32_t kind : {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20}) {
    SCOPED_TRACE(kind);
    const Place at = find(kind);
    ASSERT_GE(at.field, 0) << "no stored field of kind " << kind << " in the fixture";
    Held self(CreateKesObj(at.object));
    KesObj* o = self.as<KesObj>();
    KesObjAddListener(o, listener);
    // Emptied after registering and before the write, so that heard.front() below belongs to this
    // pass.
    heard.clear();
    const int32_t f = at.field;
    bool stored = false;
    switch (kind) {
      case kFieldBool: {
        // Writing the opposite of the present value makes a real change whatever the fixture
        // holds; a fixed true could pass without anything having been stored.
        const bool before = kes_get::Bool(o, f);
        stored = kes_set::Bool(o, f, !before);
        EXPECT_EQ(kes_get::Bool(o, f), !before);
        break;
      }
      case kFieldInt:
        stored = kes_set::Int(o, f, 4711);
        EXPECT_EQ(kes_get::Int(o, f), 4711);
        break;
      case kFieldString:
        // Script strings are UTF-8 and the database's are UTF-16. The bytes C3 B6 must arrive as
        // the one unit U+00F6 and come back as the same two bytes, so the value is checked on both
        // sides.
        stored = kes_set::Str(o, f, "M\xc3\xb6we");
        EXPECT_EQ(kes_get::Str(o, f), "M\xc3\xb6we");
        EXPECT_EQ(at.object.GetStr(f), u"M\u00f6we");
        break;
      case kFieldPath:
        // Paths are kept in the backslash form.
        stored = kes_set::Path(o, f, u"pics\\gull.png");
        EXPECT_EQ(kes_get::Path(o, f), u"pics\\gull.png");
        break;
      case kFieldFloat:
        // 2.5 has an exact binary form, so comparing with plain equality is sound here.
        stored = kes_set::Float(o, f, 2.5f);
        EXPECT_EQ(kes_get::Float(o, f), 2.5f);
        break;
      case kFieldRectList: {
        ValueBlockArray* a = NewBlocks("rect[]");
        // Two different rects, with the second one compared, so that a wrong element size or step
        // between elements would show.
        const TRect r1(1, 2, 3, 4), r2(5, 6, 7, 8);
        // Append takes the address of the value, passed as a word; the value itself must have the
        // array's element type.
        a->storage.Append(reinterpret_cast<TavroWord>(&r1));
        a->storage.Append(reinterpret_cast<TavroWord>(&r2));
        Held in(a);
        stored = kes_set::Rects(o, f, in.word);
        Held out(kes_get::Rects(o, f));
        ASSERT_EQ(out.as<ValueBlockArray>()->storage.Count(), 2u);
        EXPECT_EQ(BlockAt<TRect>(out.word, 1), r2);
        // The getter's array has to carry the class table that the name "rect[]" leads to, the
        // same one NewBlocks used for the array passed in.
        EXPECT_EQ(out.as<Struct>()->vtable,
                  reinterpret_cast<const TavroWord*>(ContainerVtable(TypeTable().Lookup("rect[]"))));
        break;
      }
      case kFieldSpriteList: {
        ValueBlockArray* a = NewBlocks("sprite[]");
        TSprite s;
        s.SetPath("pics/door.png");
        a->storage.Append(reinterpret_cast<TavroWord>(&s));
        Held in(a);
        stored = kes_set::Sprites(o, f, in.word);
        Held out(kes_get::Sprites(o, f));
        ASSERT_EQ(out.as<ValueBlockArray>()->storage.Count(), 1u);
        EXPECT_STREQ(BlockAt<TSprite>(out.word, 0).GetPath().c_str(), "pics/door.png");
        // The elements are copies: changing one leaves the field.
        reinterpret_cast<TSprite*>(out.as<ValueBlockArray>()->storage.At(0))->SetPath("elsewhere.png");
        // Reads through the object's handle and not through the getter, so it sees what the
        // database holds after the returned array was changed.
        TSpriteList now;
        at.object.GetSprites(f, now);
        ASSERT_EQ(now.size(), 1u);
        EXPECT_STREQ(now[0].GetPath().c_str(), "pics/door.png");
        break;
      }
      case kFieldPointList: {
        ValueBlockArray* a = NewBlocks("point[]");
        const TPoint p(3, -4);
        a->storage.Append(reinterpret_cast<TavroWord>(&p));
        Held in(a);
        stored = kes_set::Points(o, f, in.word);
        Held out(kes_get::Points(o, f));
        ASSERT_EQ(out.as<ValueBlockArray>()->storage.Count(), 1u);
        EXPECT_EQ(BlockAt<TPoint>(out.word, 0), p);
        break;
      }
      case kFieldStringList:
      case kFieldPathList: {
        // Both list kinds go through the same setter and getter. Neither text holds a slash, so
        // the same expectation fits plain strings and paths.
        StringArray* a = NewArray<StringArray>("string[]");
        a->storage = {"one", "zw\xc3\xb6lf"};
        Held in(a);
        stored = kes_set::Strs(o, f, in.word);
        Held out(kes_get::Strs(o, f));
        // A path list reads as string[] too.
        EXPECT_EQ(out.as<Struct>()->vtable,
                  reinterpret_cast<const TavroWord*>(ContainerVtable(TypeTable().Lookup("string[]"))));
        EXPECT_EQ(out.as<StringArray>()->storage, (std::vector<std::string>{"one", "zw\xc3\xb6lf"}));
        break;
      }
      case kFieldIntList: {
        IntArray* a = NewArray<IntArray>("int[]");
        a->storage = {7, -1, 0};
        Held in(a);
        stored = kes_set::Ints(o, f, in.word);
        Held out(kes_get::Ints(o, f));
        EXPECT_EQ(out.as<IntArray>()->storage, (std::vector<int32_t>{7, -1, 0}));
        break;
      }
      case kFieldFloatList: {
        // A float[] is kept as 32-bit words, so IntArray serves as its layout and the elements are
        // bit patterns, not numbers.
        IntArray* a = NewArray<IntArray>("float[]");
        const float v = -0.75f;
        int32_t bits;
        // Copies the bits unchanged: -0.75f becomes the word 0xBF400000. A cast to int32_t would
        // convert the value and give 0.
        std::memcpy(&bits, &v, 4);
        a->storage = {bits};
        Held in(a);
        stored = kes_set::Floats(o, f, in.word);
        // Reading the field as real floats shows that the setter took the words as bit patterns;
        // comparing words with words alone would not tell.
        TFloatList now;
        at.object.GetFloats(f, now);
        ASSERT_EQ(now.size(), 1u);
        EXPECT_EQ(now[0], -0.75f);
        Held out(kes_get::Floats(o, f));
        EXPECT_EQ(out.as<IntArray>()->storage, (std::vector<int32_t>{bits}));
        break;
      }
      case kFieldPoint:
        stored = kes_set::Point(o, f, TPoint(12, 34));
        EXPECT_EQ(kes_get::Point(o, f), TPoint(12, 34));
        break;
      case kFieldRect:
        stored = kes_set::Rect(o, f, TRect(1, 2, 30, 40));
        EXPECT_EQ(kes_get::Rect(o, f), TRect(1, 2, 30, 40));
        break;
      case kFieldSprite: {
        TSprite s;
        s.SetPath("pics/key.png");
        stored = kes_set::Sprite(o, f, s);
        EXPECT_STREQ(kes_get::Sprite(o, f).GetPath().c_str(), "pics/key.png");
        break;
      }
      case kFieldLink: {
        Held target(CreateKesObj(at.object));  // a link to itself is a link like any
        stored = kes_set::Link(o, f, target.as<KesObj>());
        Held got(kes_get::Link(o, f));
        // The getter makes a wrapper of its own, so the handles are compared and not the wrapper
        // pointers.
        EXPECT_TRUE(got.as<KesObj>()->handle.Equals(at.object));
        // Null empties the link: the wrapper holds a null handle.
        EXPECT_TRUE(kes_set::Link(o, f, nullptr));
        Held none(kes_get::Link(o, f));
        // An empty link still reads as a wrapper object, not as a null pointer, and is recognised
        // by its id of -1.
        ASSERT_NE(none.as<KesObj>(), nullptr);
        EXPECT_EQ(KesObjId(none.as<KesObj>()), -1);
        break;
      }
      case kFieldLinkList: {
        KesLinks* list = CreateKesLinks();
        Held in(list);
        Held before(kes_get::Links(o, f));
        // Writes the field's own links back, so the object keeps what it had. The shared checks
        // below still expect success and a notice for a list that did not change.
        list->list = before.as<KesLinks>()->list;
        stored = kes_set::Links(o, f, list);
        Held out(kes_get::Links(o, f));
        EXPECT_EQ(LinksLen(out.as<KesLinks>()), LinksLen(before.as<KesLinks>()));
        break;
      }
      case kFieldTextList: {
        ValueBlockArray* a = NewBlocks("text[]");
        // The struct mixes two strings with a number, and all three must survive the way in and
        // out; copying the text alone would fail here.
        TLanguageText t;
        t.text = "Ahoy";
        t.sound = "speech/ahoy.ogg";
        t.language = 1;
        a->storage.Append(reinterpret_cast<TavroWord>(&t));
        Held in(a);
        stored = kes_set::Texts(o, f, in.word);
        Held out(kes_get::Texts(o, f));
        ASSERT_EQ(out.as<ValueBlockArray>()->storage.Count(), 1u);
        const TLanguageText& back = BlockAt<TLanguageText>(out.word, 0);
        EXPECT_STREQ(back.text.c_str(), "Ahoy");
        EXPECT_STREQ(back.sound.c_str(), "speech/ahoy.ogg");
        EXPECT_EQ(back.language, 1);
        break;
      }
      case kFieldBoolList: {
        ByteArray* a = NewArray<ByteArray>("bool[]");
        a->storage = {1, 0, 1, 1};
        Held in(a);
        stored = kes_set::Bools(o, f, in.word);
        Held out(kes_get::Bools(o, f));
        EXPECT_EQ(out.as<ByteArray>()->storage, (std::vector<unsigned char>{1, 0, 1, 1}));
        break;
      }
    }
    EXPECT_TRUE(stored);
    // An assertion, not an expectation, because front() on an empty vector is undefined.
    ASSERT_FALSE(heard.empty()) << "the listener heard no write";
    // Looks at the first notice only, since a kind may write more than once: the link case stores
    // a target and then null.
    EXPECT_EQ(heard.front().field, f);
    // Taken off while the wrapper is still held. The registration count after the loop has to be
    // back at 0.
    KesObjRemoveListener(o, listener);
    ++kinds;
  }
  // The kinds are 0 to 4, 6 to 18 and 20, so 5 + 13 + 1 = 19 passes must have reached the end of
  // the loop.
  EXPECT_EQ(kinds, 19);
  EXPECT_EQ(ListenerRegistrationCount(), 0);
  DerefObject(listener);
}

// Getters on a null handle return a default without failing, and setters return false. Script code
// can therefore read through an empty link without testing it first.
TEST_F(BridgeTest, ANullHandleReadsTheDefaultsAndItsSettersReportFailure) {
  Held self(CreateKesObj(TKesObjRef()));
  KesObj* o = self.as<KesObj>();
  // A null handle reads as the game's identity: the game's class.
  EXPECT_EQ(o->header.vtable, TableClassVtable(-1));
  const int32_t f = 0;
  EXPECT_FALSE(kes_get::Bool(o, f));
  // The integer default is -1 and not 0, unlike the float's 0.0; ids and the parent field below
  // use -1 for nothing as well.
  EXPECT_EQ(kes_get::Int(o, f), -1);
  EXPECT_EQ(kes_get::Float(o, f), 0.0f);
  EXPECT_EQ(kes_get::Str(o, f), "");
  EXPECT_EQ(kes_get::Path(o, f), u"");
  EXPECT_EQ(kes_get::Point(o, f), TPoint());
  // List getters give an empty array or link list, not a null pointer, so counting the result
  // works without a check.
  Held ints(kes_get::Ints(o, f));
  EXPECT_EQ(ints.as<IntArray>()->Count(), 0u);
  Held links(kes_get::Links(o, f));
  EXPECT_EQ(LinksLen(links.as<KesLinks>()), 0);
  Held link(kes_get::Link(o, f));
  EXPECT_EQ(KesObjId(link.as<KesObj>()), -1);
  EXPECT_EQ(KesObjId(o), -1);
  EXPECT_EQ(KesObjTableId(o), -1);
  EXPECT_EQ(KesObjName(o), "");
  EXPECT_EQ(KesObjParentField(o), -1);
  // The text is the name, the id and the table number after "kesobj:", so an empty name leaves the
  // comma directly behind the colon.
  EXPECT_EQ(KesObjToString(o), "kesobj:,-1,-1");
  EXPECT_FALSE(kes_set::Int(o, f, 1));
  EXPECT_FALSE(kes_set::Str(o, f, "x"));
  // Null is a valid value for a link on a real object, as the link case above shows, so the false
  // comes from the missing object and not from the value.
  EXPECT_FALSE(kes_set::Link(o, f, nullptr));
}

// A null list is an error, not a way to empty the field: the call has to fail before it changes
// anything.
TEST_F(BridgeTest, ANullLinkListFailsTheCallAndKeepsTheField) {
  const TKesObjRef game = session.Db().GetGameObject();
  const int32_t field = GetXMLNameId(u"GameLanguages");
  // The field is looked up by name, and a negative number would mean that the name is unknown.
  ASSERT_GE(field, 0);
  Held self(CreateKesObj(game));
  Held before(kes_get::Links(self.as<KesObj>(), field));
  // The field must start out filled; with no links at first, a field left alone could not be told
  // from one that was emptied.
  ASSERT_EQ(LinksLen(before.as<KesLinks>()), 2);
  TLogCapture log(kLogWarning);
  // The guard turns a failure inside the script call into a false result, so the test can go on
  // and look at the field.
  EXPECT_FALSE(RunGuardedScript([&] { kes_set::Links(self.as<KesObj>(), field, nullptr); }));
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines[0], "fail: links is null");
  Held after(kes_get::Links(self.as<KesObj>(), field));
  EXPECT_EQ(LinksLen(after.as<KesLinks>()), 2);
}

TEST_F(BridgeTest, IdentityTextAndEquality) {
  // Ids 5, -2 (bytes FE FF FF) and one with bit 23 set, in the fonts table.
  struct Case {
    int32_t id;
    const char* name;
    int32_t readId;
    const char* text;
  };
  // Ids read back as signed 24-bit numbers. 5 and -2 fit and stay the same, while 0x800001 is
  // 8388609, and less 16777216 that gives -8388607.
  const Case cases[] = {{5, "door", 5, "kesobj:door,5,3"},
                        {-2, "hatch", -2, "kesobj:hatch,-2,3"},
                        {0x800001, "far", -8388607, "kesobj:far,-8388607,3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Outside the table: the table takes no negative ids.
    auto* object =
        new TKestraluneObject(c.id, 90, tbl::Fonts, &session.Db(), session.Db().GetTableTypeGroup(tbl::Fonts));
    // The handle has to take its reference before Release: the count goes from 1 to 2 and back to
    // 1. Releasing first would bring it to 0 and end the object.
    TKesObjRef made(object);
    object->Release();  // made at count 1: the handle's is the one left
    made.SetName(WideFromUtf8(c.name));
    Held self(CreateKesObj(made));
    EXPECT_EQ(KesObjId(self.as<KesObj>()), c.readId);
    EXPECT_EQ(KesObjTableId(self.as<KesObj>()), 3);
    EXPECT_EQ(KesObjName(self.as<KesObj>()), c.name);
    EXPECT_EQ(KesObjToString(self.as<KesObj>()), c.text);
  }
  // The game object has no parent: a wrapper of a null handle.
  Held game(KesGetGame());
  Held parent(KesObjParent(game.as<KesObj>()));
  ASSERT_NE(parent.as<KesObj>(), nullptr);
  EXPECT_EQ(KesObjId(parent.as<KesObj>()), -1);
  EXPECT_EQ(game.as<KesObj>()->header.vtable, KesObjVtable());
  // A character's parent is the game.
  Held hero(CreateKesObj(First(tbl::Characters)));
  Held heroParent(KesObjParent(hero.as<KesObj>()));
  // The parent getter makes a new wrapper, so this is a comparison of the objects behind the
  // wrappers and not of pointers.
  EXPECT_TRUE(KesObjEq(heroParent.as<KesObj>(), game.as<KesObj>()));
  EXPECT_GE(KesObjParentField(hero.as<KesObj>()), 0);

  Held again(KesGetGame());
  Held nullA(CreateKesObj(TKesObjRef())), nullB(CreateKesObj(TKesObjRef()));
  KesObj *g = game.as<KesObj>(), *g2 = again.as<KesObj>(), *h = hero.as<KesObj>();
  struct Pair {
    KesObj* a;
    KesObj* b;
    bool eq;
    bool neq;
  };
  // Two wrappers of null handles are equal, since they name the same nothing. Two null pointers
  // are not: KesObjNeq gives true for them.
  const Pair pairs[] = {{g, g2, true, false},
                        {g, h, false, true},
                        {g, nullptr, false, true},
                        {nullptr, nullptr, false, true},
                        {nullA.as<KesObj>(), nullB.as<KesObj>(), true, false}};
  for (const Pair& p : pairs) {
    // KesObjEq is called only with a wrapper on the left, while KesObjNeq takes null on either
    // side. The eq value of the null and null row is therefore not compared.
    if (p.a != nullptr) {
      EXPECT_EQ(KesObjEq(p.a, p.b), p.eq);
    }
    EXPECT_EQ(KesObjNeq(p.a, p.b), p.neq);
  }
  // Two wrappers of one object are two objects.
  EXPECT_NE(g, g2);
}

TEST_F(BridgeTest, TableLookupsAndLinkLists) {
  TTable* characters = nullptr;
  ASSERT_TRUE(session.Db().GetTable(tbl::Characters, characters));
  EXPECT_EQ(TableLen(tbl::Characters), characters->GetObjectCount());
  ASSERT_GT(TableLen(tbl::Characters), 0);
  Held first(TableIndexInt(tbl::Characters, 0));
  ASSERT_NE(first.as<KesObj>(), nullptr);
  EXPECT_TRUE(first.as<KesObj>()->handle.Equals(First(tbl::Characters)));
  // Of the table's class, like every wrapper.
  EXPECT_EQ(first.as<KesObj>()->header.vtable, TableClassVtable(tbl::Characters));
  // Lookups that miss return a null pointer, unlike an empty link, which gives a wrapper of a null
  // handle. The length itself is the first index past the end.
  EXPECT_EQ(TableIndexInt(tbl::Characters, -1), nullptr);
  EXPECT_EQ(TableIndexInt(tbl::Characters, TableLen(tbl::Characters)), nullptr);
  // A table number that does not exist behaves like an empty table: null for an index and 0 for
  // the length.
  EXPECT_EQ(TableIndexInt(99, 0), nullptr);
  EXPECT_EQ(TableLen(99), 0);
  const std::string name = KesObjName(first.as<KesObj>());
  Held byName(TableIndexString(tbl::Characters, name));
  ASSERT_NE(byName.as<KesObj>(), nullptr);
  EXPECT_TRUE(KesObjEq(byName.as<KesObj>(), first.as<KesObj>()));
  EXPECT_EQ(TableIndexString(tbl::Characters, "no such one"), nullptr);

  Held game(KesGetGame());
  Held languages(kes_get::Links(game.as<KesObj>(), GetXMLNameId(u"GameLanguages")));
  KesLinks* list = languages.as<KesLinks>();
  ASSERT_EQ(LinksLen(list), 2);
  EXPECT_EQ(LinksIndexInt(list, -1), nullptr);
  EXPECT_EQ(LinksIndexInt(list, 2), nullptr);
  Held second(LinksIndexInt(list, 1));
  ASSERT_NE(second.as<KesObj>(), nullptr);
  EXPECT_EQ(KesObjTableId(second.as<KesObj>()), 18);
  const std::string secondName = KesObjName(second.as<KesObj>());
  ASSERT_FALSE(secondName.empty());
  Held found(LinksIndexString(list, secondName));
  ASSERT_NE(found.as<KesObj>(), nullptr);
  EXPECT_TRUE(KesObjEq(found.as<KesObj>(), second.as<KesObj>()));
  // Swaps the case of each letter, so that "Abc" would become "aBC". The lookup must then miss,
  // which shows that names in a link list are matched with regard to case.
  std::string other = secondName;
  for (char& c : other)
    c = static_cast<char>(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c));
  EXPECT_EQ(LinksIndexString(list, other), nullptr);
}

// Gives one table a script class and follows it into the wrappers: the class table changes for
// that table's objects and for no other table tried here.
TEST_F(BridgeTest, WrappersTakeTheirTablesClassAndCastsSeeIt) {
  auto* scene = new ClassDef();
  scene->name = "Scene";
  builtins.AddBuiltinClass(scene);
  SetTableClass(tbl::Scenes, scene);
  const TavroWord* table = TableClassVtable(tbl::Scenes);
  ASSERT_NE(table, KesObjVtable());
  // The word in front of the class table's first entry points to the class's records, which is
  // where a cast finds out what an object is.
  EXPECT_EQ(table[-1], reinterpret_cast<TavroWord>(scene->records));
  Held wrapped(TavroHost().CreateScriptObject(First(tbl::Scenes)));
  EXPECT_EQ(wrapped.as<Struct>()->vtable, table);
  EXPECT_EQ(reinterpret_cast<const TavroObjectLocator*>(table[-1])->cls, scene);
  // Other tables, and indices outside -1..43, keep the plain table.
  Held hero(CreateKesObj(First(tbl::Characters)));
  EXPECT_EQ(hero.as<Struct>()->vtable, KesObjVtable());
  // 44 and -2 are the nearest indices outside the range on either side; they must give the plain
  // table and not read past the list.
  EXPECT_EQ(TableClassVtable(44), KesObjVtable());
  EXPECT_EQ(TableClassVtable(-2), KesObjVtable());
  // The assignment outlives a wrapper, so it is taken back by hand, and the lookup must give the
  // plain table again.
  ResetTableClasses();
  EXPECT_EQ(TableClassVtable(tbl::Scenes), KesObjVtable());
}

TEST_F(BridgeTest, BehaviourNativesKeepTheOwnersHandle) {
  const TKesObjRef game = session.Db().GetGameObject();
  // A bare block of 48 bytes serves as the instance; the natives construct and destroy the
  // behaviour in place and leave the memory to the test.
  auto* instance = static_cast<uint8_t*>(AllocateObjectMemory(48));
  const TavroWord self = reinterpret_cast<TavroWord>(instance);
  {
    // The inner scope drops the owner's wrapper before the handle is read, so the behaviour cannot
    // be leaning on the wrapper.
    Held owner(TavroHost().CreateScriptObject(game));
    EXPECT_EQ(ConstructObjectBehaviourNative(self, owner.word, 7), self);
  }
  // The wrapper is gone; the behaviour's own handle stays.
  EXPECT_TRUE(BehaviourHandle(self).Equals(game));
  // The constructor's third argument lands as a 32-bit number at byte 24 of the instance.
  EXPECT_EQ(*reinterpret_cast<int32_t*>(instance + 24), 7);
  DestroyBehaviourNative(self, 0);
  // Destroying clears the handle but, with 0 as the second argument, keeps the block, which is why
  // it can be read here, constructed again below and freed at the end.
  EXPECT_TRUE(BehaviourHandle(self).IsNull());
  // A null owner gives a null handle.
  ConstructGameBehaviourNative(self, 0);
  EXPECT_TRUE(BehaviourHandle(self).IsNull());
  FreeObjectMemory(instance);
}

}  // namespace engine_bridge_test
}  // namespace tavro_bridge_test
