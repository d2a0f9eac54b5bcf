/*
 * Tests copying object subtrees into a clipboard database and pasting them into a game, directly,
 * as XML text and through the system clipboard, and a stack of snapshots that puts a deleted
 * subtree back. Many tests build a SourceGame, copy its hero with CopyObjects, paste with
 * PasteInto and inspect the result through PastedHero. Pasted objects get new ids, links within
 * the copy must follow them, and links to outside objects stay only if the destination has such an
 * object. Refusals are checked by comparing a Fingerprint or the saved text from before and after.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "foundation/platform/clipboard.h"
#include "foundation/text/text_convert.h"
#include "objectmodel/field_value.h"
#include "objectmodel/table.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/object_clipboard.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"

namespace clipboard_test {

using namespace schema::id;
namespace tb = schema::table;
using gametest::MakeText;
using gametest::TGameDb;

namespace {

std::string Utf8(const TString& s) { return WideToUtf8(s); }
std::string NameOf(const TKesObjRef& o) { return Utf8(o.GetName().ToWide()); }

// Every object of a database with its place and all its values, so that
// "nothing changed" is checked field by field.
std::string Fingerprint(const TKestralune& db) {
  std::string out;
  auto add = [&](const TKestraluneObject* o) {
    out += FormatObjectId(o->GetId()) + " parent " + FormatObjectId(o->GetParentId()) + "/" +
           std::to_string(o->GetParentField()) + " order " + std::to_string(o->GetOrder()) + " '" +
           Utf8(o->GetName().ToWide()) + "'";
    // The layout's own field list drives the loop, so a field added to the schema is covered
    // without a change here.
    for (const TFieldDescriptor& d : o->GetTypeGroup()->Fields()) {
      out += " " + std::to_string(d.GetFieldId()) + "=" +
             Utf8(ValueToText(d.GetKind(), o->GetValuePtr(d.GetFieldId(), d.GetKind()), nullptr));
    }
    out += "\n";
  };
  // The game object lies outside the tables walked below, so it has to be added by itself.
  add(db.GameObject());
  for (int32_t t = 0; t < kGameTableCount; ++t) {
    const TTable* table = db.TableAt(t);
    // Objects are written in ObjectAt order, so two databases with equal objects stored in a
    // different sequence give different strings.
    for (int32_t i = 0; table && i < table->GetObjectCount(); ++i) add(table->ObjectAt(i));
  }
  return out;
}

// Lists are compared by id rather than by reference, since a clipboard copy and its original are
// different objects that share one id.
std::vector<TObjectId> Ids(const TKesObjRefList& list) {
  std::vector<TObjectId> out;
  for (const TKesObjRef& o : list) out.push_back(o.GetId());
  return out;
}

TKesObjRefList List(std::initializer_list<TKesObjRef> items) {
  TKesObjRefList list;
  for (const TKesObjRef& o : items) list.PushBack(o, false);
  return list;
}

TKesObjRefList Linked(const TKesObjRef& o, int32_t field) {
  TKesObjRefList list;
  o.GetLinks(field, list, true);
  return list;
}

// A small game: two scenes; the hero owns a condition and an action whose
// parts link a scene (outside the hero) and the hero's own condition; the
// condition combines an outside condition and its own.
struct SourceGame {
  // Declared before the references below, so it is destroyed after them.
  TGameDb db;
  TKesObjRef game, hall, cellar, hero, other, inner, outer, action, toScene, toInner, text;

  SourceGame() {
    game = db.GetGameObject();
    hall = db.Make(tb::Scenes, u"Hall", game, GameSceneLinks);
    cellar = db.Make(tb::Scenes, u"Cellar", game, GameSceneLinks);
    // Other is made before Hero, which gives them the character ids and orders 0 and 1. The paste
    // test counts on from those orders, and the malformed text cases look for the hero under id 1.
    other = db.Make(tb::Characters, u"Other", game, GameCharacterLinks);
    outer = db.Make(tb::Conditions, u"Outer", other, CharacterConditions);
    hero = db.Make(tb::Characters, u"Hero", game, GameCharacterLinks);
    inner = db.Make(tb::Conditions, u"Inner", hero, CharacterConditions);
    // Inner lists itself next to Outer, so one list holds both a link that must follow the copy
    // and a link that leads out of the hero's subtree.
    inner.SetLinks(ConditionConditions, List({outer, inner}), false);
    action = db.Make(tb::Actions, u"Greet", hero, CharacterActions);
    toScene = db.Make(tb::ActionParts, u"go", action, ActionActionParts);
    toScene.SetLink(ActionPartLink, cellar, false);
    toInner = db.Make(tb::ActionParts, u"test", action, ActionActionParts);
    toInner.SetLink(ActionPartLink, inner, false);
    // The text object is given no name and therefore shows up as "Unnamed" in the name lists of
    // the tests below.
    text = MakeText(db, hero, CharacterName, "Hero");
    hero.SetInt(CharacterVisibility, 42, kSetNotifyIfChanged);
  }
};

// The hero's pasted subtree, found through its links.
struct PastedHero {
  TKesObjRef hero, inner, action, toScene, toInner, text;
  explicit PastedHero(const TKesObjRef& h) : hero(h) {
    // A reference stays null unless exactly one object is linked, so a paste that lost or doubled
    // a child is caught as a null or wrong object instead of by indexing a list that is too short.
    inner = Linked(h, CharacterConditions).Size() == 1 ? Linked(h, CharacterConditions)[0] : TKesObjRef();
    action = Linked(h, CharacterActions).Size() == 1 ? Linked(h, CharacterActions)[0] : TKesObjRef();
    TKesObjRefList parts = Linked(action, ActionActionParts);
    // The parts come back in the order SourceGame made them: "go", which links the scene, and then
    // "test", which links the condition.
    if (parts.Size() == 2) {
      toScene = parts[0];
      toInner = parts[1];
    }
    text = h.GetLink(CharacterName);
  }
};

}  // namespace

// The clipboard is a database of its own: a root with three fields in a fixed order, and the same
// tables as a game, so that a copy can keep the table index and id of its original.
TEST(Clipboard, RootLayoutAndTables) {
  TKestraluneClipboard clip;
  const TTypeGroup* root = clip.GetGameTypeGroup();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetElementNameId(), 37);
  EXPECT_EQ(root->GetGroupId(), -1);
  EXPECT_EQ(root->GetRangeMode(), kStoredInBoth);
  ASSERT_EQ(root->Fields().size(), 3u);
  EXPECT_EQ(root->Fields()[0].GetFieldId(), kClipboardObjectsField);
  EXPECT_EQ(root->Fields()[0].GetKind(), kFieldLinkList);
  EXPECT_EQ(root->Fields()[1].GetFieldId(), kClipboardParentTableField);
  EXPECT_EQ(root->Fields()[2].GetFieldId(), kClipboardParentFieldField);
  EXPECT_EQ(root->Fields()[2].GetKind(), kFieldInt);
  int32_t tables = 0;
  for (int32_t i = 0; i < kGameTableCount; ++i) tables += clip.TableAt(i) != nullptr;
  EXPECT_EQ(tables, kGameTableCount);
  EXPECT_EQ(clip.GetDataVersion(), schema::kProgramDataVersion);
  clip.SetDataVersion(100);  // the clipboard's layouts never follow a loaded version
  EXPECT_EQ(clip.GetDataVersion(), schema::kProgramDataVersion);
  // Same layouts as the game's: a scene has its object list.
  ASSERT_NE(clip.GetTableTypeGroup(tb::Scenes), nullptr);
  EXPECT_NE(clip.GetTableTypeGroup(tb::Scenes)->FindField(SceneObjects), nullptr);
}

TEST(Clipboard, CopyTakesSubtreesWithTheirIdsOnce) {
  SourceGame g;
  struct Case {
    const char* what;
    std::vector<TKesObjRef> copied;
    std::set<std::string> held;  // names of the objects in the clipboard
  };
  const Case cases[] = {
      {"a character with all it owns", {g.hero}, {"Hero", "Inner", "Greet", "go", "test", "Unnamed"}},
      {"an owned object listed after its owner",
       {g.hero, g.action},
       {"Hero", "Inner", "Greet", "go", "test", "Unnamed"}},
      {"an owned object listed first", {g.action, g.hero}, {"Hero", "Inner", "Greet", "go", "test", "Unnamed"}},
      {"a leaf", {g.toScene}, {"go"}},
      {"the game object is never copied", {g.game}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TKestraluneClipboard clip;
    TKesObjRefList list;
    for (const TKesObjRef& o : c.copied) list.PushBack(o, false);
    clip.CopyObjects(list);
    // A multiset, because an object copied twice would then appear as a second name and differ
    // from the expected names, which hold each one once.
    std::multiset<std::string> held;
    for (int32_t t = 0; t < kGameTableCount; ++t) {
      const TTable* table = clip.TableAt(t);
      for (int32_t i = 0; i < table->GetObjectCount(); ++i) {
        TKestraluneObject* copy = table->ObjectAt(i);
        held.insert(Utf8(copy->GetName().ToWide()));
        // Same id, same values.
        TKestraluneObject* original = g.db.FindObject(copy->GetId());
        ASSERT_NE(original, nullptr);
        EXPECT_EQ(copy->GetOrder(), original->GetOrder());
        // The parent id is kept even when the parent was not copied: in the leaf case "go" still
        // names the action, which the clipboard does not hold.
        EXPECT_EQ(copy->GetParentId(), original->GetParentId());
        EXPECT_TRUE(copy->Equals(original));
      }
    }
    EXPECT_EQ(held, std::multiset<std::string>(c.held.begin(), c.held.end()));
    TKesObjRefList listed;
    clip.GetGameObject().GetLinks(kClipboardObjectsField, listed, false);
    std::vector<TObjectId> expected;
    // The root lists what the caller listed, not what was copied. For the hero and the action that
    // makes two entries, although the action is held once, as part of the hero. The game object
    // has a negative table index and is left out.
    for (const TKesObjRef& o : c.copied)
      if (o.GetId().GetTableIndex() >= 0) expected.push_back(o.GetId());
    EXPECT_EQ(Ids(listed), expected);
  }
}

TEST(Clipboard, PasteTwiceIntoTheSameGameGivesFreshIds) {
  SourceGame g;
  TKestraluneClipboard clip;
  clip.CopyObjects(List({g.hero}));
  const std::string clipBefore = Fingerprint(clip);

  // The sets start with the ids of the originals, so insert reports false if a paste reuses either
  // an original's id or one from the round before.
  std::set<int32_t> heroIds{g.hero.GetId().GetObjectId()};
  std::set<int32_t> actionIds{g.action.GetId().GetObjectId()};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    TKesObjRefList out;
    ASSERT_TRUE(clip.PasteInto(g.db, g.game, GameCharacterLinks, out)) << clip.GetError();
    EXPECT_TRUE(clip.GetError().empty());
    ASSERT_EQ(out.Size(), 1u);
    PastedHero p(out[0]);
    EXPECT_TRUE(heroIds.insert(p.hero.GetId().GetObjectId()).second);
    EXPECT_TRUE(actionIds.insert(p.action.GetId().GetObjectId()).second);
    EXPECT_EQ(NameOf(p.hero), "Hero");
    EXPECT_EQ(p.hero.GetInt(CharacterVisibility), 42);
    EXPECT_EQ(p.hero.GetParent().GetId(), g.game.GetId());
    EXPECT_EQ(p.hero.GetOrder(), 2 + round);  // after Other (0) and Hero (1)
    // Links inside the copy follow it; the link to a scene outside it stays.
    ASSERT_FALSE(p.toInner.IsNull());
    EXPECT_EQ(p.toInner.GetLink(ActionPartLink).GetId(), p.inner.GetId());
    EXPECT_NE(p.inner.GetId(), g.inner.GetId());
    EXPECT_EQ(p.toScene.GetLink(ActionPartLink).GetId(), g.cellar.GetId());
    // The order of the list survives, with each entry treated on its own: Outer keeps its id,
    // while the link of Inner to itself now names the pasted condition.
    EXPECT_EQ(Ids(Linked(p.inner, ConditionConditions)), (std::vector<TObjectId>{g.outer.GetId(), p.inner.GetId()}));
    EXPECT_EQ(p.inner.GetParent().GetId(), p.hero.GetId());
    EXPECT_FALSE(p.text.IsNull());
    EXPECT_NE(p.text.GetId(), g.text.GetId());
  }
  // Other, Hero and the two pasted heroes.
  EXPECT_EQ(Linked(g.game, GameCharacterLinks).Size(), 4u);
  // The originals are untouched and the clipboard keeps the copied ids.
  EXPECT_EQ(g.toInner.GetLink(ActionPartLink).GetId(), g.inner.GetId());
  EXPECT_EQ(Fingerprint(clip), clipBefore);
}

TEST(Clipboard, PasteIntoAnotherGameClearsLinksToObjectsItLacks) {
  SourceGame g;
  TKestraluneClipboard clip;
  clip.CopyObjects(List({g.hero}));

  struct Case {
    const char* what;
    std::function<void(TGameDb&)> prepare;
    bool keepsOutside;  // the destination holds objects with the outside ids
  };
  const Case cases[] = {
      {"empty game", [](TGameDb&) {}, false},
      {"game with objects of those ids",
       [&](TGameDb& d) {
         d.CreateObjectWithId(tb::Scenes, g.cellar.GetId().GetObjectId(), 0);
         d.CreateObjectWithId(tb::Conditions, g.outer.GetId().GetObjectId(), 0);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TGameDb dest;
    c.prepare(dest);
    TKesObjRefList out;
    ASSERT_TRUE(clip.PasteInto(dest, dest.GetGameObject(), GameCharacterLinks, out)) << clip.GetError();
    ASSERT_EQ(out.Size(), 1u);
    PastedHero p(out[0]);
    EXPECT_EQ(p.hero.GetOwner(), &dest);
    EXPECT_EQ(p.toInner.GetLink(ActionPartLink).GetId(), p.inner.GetId());
    // The clipboard holds an object for this link as well, so the owner is checked to make sure
    // that the link resolves inside the destination.
    EXPECT_EQ(p.toInner.GetLink(ActionPartLink).GetOwner(), &dest);
    if (c.keepsOutside) {
      EXPECT_EQ(p.toScene.GetLink(ActionPartLink).GetId(), g.cellar.GetId());
      EXPECT_EQ(Ids(Linked(p.inner, ConditionConditions)), (std::vector<TObjectId>{g.outer.GetId(), p.inner.GetId()}));
    } else {
      EXPECT_TRUE(p.toScene.GetLink(ActionPartLink).IsNull());
      // GetLink can give null while an id is still stored, as it does for a deleted target in the
      // snapshot test. Looking at the stored value shows that the id itself was removed.
      EXPECT_TRUE(p.toScene.GetLinkValue(ActionPartLink).IsEmpty());
      // In a list the missing target's entry is taken out altogether: Outer and Inner become just
      // the pasted Inner, with no empty entry in between.
      EXPECT_EQ(Ids(Linked(p.inner, ConditionConditions)), std::vector<TObjectId>{p.inner.GetId()});
    }
    EXPECT_EQ(Linked(dest.GetGameObject(), GameCharacterLinks).Size(), 1u);
  }
}

TEST(Clipboard, TopLevelObjectsAppendInListOrderAfterTheHighestOrder) {
  TGameDb db;
  TKesObjRef scene = db.Make(tb::Scenes, u"Hall", db.GetGameObject(), GameSceneLinks);
  // With a and b set to 1 and 3 below, the scene's objects use the orders 0 to 4 in a mixed
  // sequence. The highest is 4, so the pasted ones get 5 and 6, b first because the copied list
  // names it first.
  for (int order : {4, 0, 2}) db.Make(tb::Objects, u"old", scene, SceneObjects).Get()->SetOrder(order);
  TKesObjRef a = db.Make(tb::Objects, u"a", scene, SceneObjects);
  TKesObjRef b = db.Make(tb::Objects, u"b", scene, SceneObjects);
  a.Get()->SetOrder(1);
  b.Get()->SetOrder(3);
  TKestraluneClipboard clip;
  clip.CopyObjects(List({b, a}));  // list order, not order numbers, decides
  TKesObjRefList out;
  ASSERT_TRUE(clip.PasteInto(db, scene, SceneObjects, out));
  ASSERT_EQ(out.Size(), 2u);
  EXPECT_EQ(NameOf(out[0]), "b");
  EXPECT_EQ(NameOf(out[1]), "a");
  EXPECT_EQ(out[0].GetOrder(), 5);
  EXPECT_EQ(out[1].GetOrder(), 6);
  // Three old objects, a and b, and the two pasted copies.
  EXPECT_EQ(Linked(scene, SceneObjects).Size(), 7u);
}

TEST(Clipboard, PasteUnderAnObjectWhoseIdTheClipboardAlsoHolds) {
  // The parent's id equals the id of a pasted object: the new objects must
  // still hang under the given parent, not under the copy.
  TGameDb db;
  TKesObjRef scene = db.Make(tb::Scenes, u"Hall", db.GetGameObject(), GameSceneLinks);
  TKesObjRef area = db.Make(tb::ActionAreas, u"area", scene, SceneActionAreas);
  TKesObjRef areaAction = db.Make(tb::AreaActions, u"on enter", area, ActionAreaActions);
  TKesObjRef other = db.Make(tb::ActionAreas, u"other area", scene, SceneActionAreas);
  TKestraluneClipboard clip;
  clip.CopyObjects(List({areaAction}));
  // Paste into the same area the copy came from.
  TKesObjRefList out;
  ASSERT_TRUE(clip.PasteInto(db, area, ActionAreaActions, out));
  ASSERT_EQ(out.Size(), 1u);
  EXPECT_EQ(out[0].GetParent().GetId(), area.GetId());
  EXPECT_EQ(Linked(area, ActionAreaActions).Size(), 2u);
  // The second area shows that the paste did not land under a sibling of the right parent; the two
  // actions counted above are the original and its copy.
  EXPECT_TRUE(Linked(other, ActionAreaActions).empty());
}

TEST(Clipboard, RefusedPastesChangeNothing) {
  SourceGame g;
  TGameDb full;
  full.CreateObjectWithId(tb::Characters, TTable::kMaxObjectId, 0);  // no id left after it
  TGameDb elsewhere;
  struct Case {
    const char* what;
    TKestralune* dest;
    TKesObjRef parent;
    int32_t field;
    std::string error;  // a piece of the message
  };
  // Each case breaks one condition of a paste: the parent must be an object of the destination,
  // its layout must have the field, the field must link the table of the copied objects, and that
  // table must have ids left.
  const Case cases[] = {
      {"parent lacks the field", &g.db, g.hall, GameCharacterLinks, "no field"},
      {"field of another table", &g.db, g.game, GameSceneLinks, "does not belong"},
      {"field that links no table", &g.db, g.game, GameFirstCharacter, "does not belong"},
      {"parent of another database", &g.db, elsewhere.GetGameObject(), GameCharacterLinks, "not an object"},
      {"null parent", &g.db, TKesObjRef(), GameCharacterLinks, "not an object"},
      {"no free ids", &full, full.GetGameObject(), GameCharacterLinks, "no free ids"},
  };
  TKestraluneClipboard clip;
  clip.CopyObjects(List({g.hero}));
  const std::string clipBefore = Fingerprint(clip);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = Fingerprint(*c.dest);
    // The list starts with an entry of its own, so that a refused paste that clears or fills it is
    // noticed.
    TKesObjRefList out = List({g.cellar});
    EXPECT_FALSE(clip.PasteInto(*c.dest, c.parent, c.field, out));
    EXPECT_NE(clip.GetError().find(c.error), std::string::npos) << clip.GetError();
    EXPECT_EQ(Fingerprint(*c.dest), before);
    EXPECT_EQ(Ids(out), std::vector<TObjectId>{g.cellar.GetId()});
    // The clipboard must come out unchanged as well, since the same one serves all the cases in
    // turn.
    EXPECT_EQ(Fingerprint(clip), clipBefore);
  }
}

TEST(Clipboard, InconsistentContentIsRefusedOrPastedOnce) {
  // Clipboard content as text from outside could make it: built here
  // directly in the clipboard database.
  struct Case {
    const char* what;
    std::function<void(TKestraluneClipboard&)> make;
    bool accepted;
    std::string error;
    size_t pastedCharacters;  // objects of Characters in the destination afterwards
  };
  auto character = [](TKestraluneClipboard& c, int32_t id, const char16_t* name) {
    TKesObjRef o = c.CreateObjectWithId(tb::Characters, id, 0);
    o.SetName(TString(name));
    return o;
  };
  // Writes both halves of an ownership: the owning link in the owner's list, and the parent id and
  // parent field in the child. The cases below then spoil one half, or join owners in a way that a
  // copy from a game would not.
  auto own = [](const TKesObjRef& owner, int32_t field, const TKesObjRef& child) {
    TLinkList links;
    // The stored list is copied, extended and set back whole, so children added earlier survive.
    // Without a stored list the copy starts out empty.
    if (auto* held = static_cast<TLinkList*>(owner.Get()->GetValuePtr(field, kFieldLinkList))) links = *held;
    TLink link;
    link.Set(child.GetId(), field, true);
    links.push_back(link);
    owner.Get()->SetValue(field, &links, kFieldLinkList, kSetSilent);
    child.Get()->SetParentId(owner.GetId());
    child.Get()->SetParentFieldId(field);
  };
  // Replaces the root's whole list with non-owning links, without checking that the ids exist,
  // which is what lets a case list an object the clipboard lacks.
  auto list = [](TKestraluneClipboard& c, std::vector<TObjectId> ids) {
    TLinkList links;
    for (const TObjectId& id : ids) {
      TLink link;
      link.Set(id, kClipboardObjectsField, false);
      links.push_back(link);
    }
    c.GameObject()->SetValue(kClipboardObjectsField, &links, kFieldLinkList, kSetSilent);
  };
  const Case cases[] = {
      {"lists an object it does not hold",
       [&](TKestraluneClipboard& c) {
         character(c, 3, u"a");
         list(c, {TObjectId(3, tb::Characters), TObjectId(9, tb::Characters)});
       },
       false, "does not hold", 0},
      {"lists an object of a table that does not exist", [&](TKestraluneClipboard& c) { list(c, {TObjectId(1, 90)}); },
       false, "does not hold", 0},
      {"owns an object it does not hold",
       [&](TKestraluneClipboard& c) {
         TKesObjRef a = character(c, 3, u"a");
         TKesObjRef cond = c.CreateObjectWithId(tb::Conditions, 5, 0);
         own(a, CharacterConditions, cond);
         cond.Get()->SetParentId(a.GetId());
         TLinkList links = *static_cast<TLinkList*>(a.Get()->GetValuePtr(CharacterConditions, kFieldLinkList));
         TLink ghost;
         // No condition 77 is ever created. The link is built by hand because own needs a real
         // child to write the parent into.
         ghost.Set(TObjectId(77, tb::Conditions), CharacterConditions, true);
         links.push_back(ghost);
         a.Get()->SetValue(CharacterConditions, &links, kFieldLinkList, kSetSilent);
         list(c, {a.GetId()});
       },
       false, "does not hold", 0},
      {"owned object naming another parent",
       [&](TKestraluneClipboard& c) {
         TKesObjRef a = character(c, 3, u"a");
         TKesObjRef b = character(c, 4, u"b");
         TKesObjRef cond = c.CreateObjectWithId(tb::Conditions, 5, 0);
         own(a, CharacterConditions, cond);
         // The owning link stays with a while the child now names b, so the two halves of the
         // ownership disagree.
         cond.Get()->SetParentId(b.GetId());
         list(c, {a.GetId()});
       },
       false, "names another parent", 0},
      {"the same object listed twice is pasted once",
       [&](TKestraluneClipboard& c) {
         TKesObjRef a = character(c, 3, u"a");
         list(c, {a.GetId(), a.GetId()});
       },
       true, "", 1},
      {"a cycle of owning links",
       [&](TKestraluneClipboard& c) {
         TKesObjRef a = character(c, 3, u"a");
         TKesObjRef cond = c.CreateObjectWithId(tb::Conditions, 5, 0);
         TKesObjRef action = c.CreateObjectWithId(tb::Actions, 6, 0);
         own(a, CharacterConditions, cond);
         own(a, CharacterActions, action);
         // The action also owns the character that owns it.
         TLink back;
         back.Set(a.GetId(), ActionCommand, true);
         action.Get()->SetValue(ActionCommand, &back, kFieldLink, kSetSilent);
         // The character's parent entry is made to match the owning link from the action. With
         // both halves in agreement all the way round, only following the links shows that a leads
         // to the action and back to a.
         a.Get()->SetParentId(action.GetId());
         a.Get()->SetParentFieldId(ActionCommand);
         list(c, {a.GetId()});
       },
       false, "cycle", 0},
      {"an object owned twice",
       [&](TKestraluneClipboard& c) {
         TKesObjRef a = character(c, 3, u"a");
         TKesObjRef b = character(c, 4, u"b");
         TKesObjRef cond = c.CreateObjectWithId(tb::Conditions, 5, 0);
         own(a, CharacterConditions, cond);
         // This call makes b the condition's parent, and the next line sets it back to a. The link
         // from b then fails on two counts, a second owner and a parent that is not b, and the
         // case pins that the double ownership is what gets reported.
         own(b, CharacterConditions, cond);
         cond.Get()->SetParentId(a.GetId());  // the first owner's child, listed by the second too
         list(c, {a.GetId(), b.GetId()});
       },
       false, "owned more than once", 0},
      {"a listed object that another listed object owns comes along with it",
       [&](TKestraluneClipboard& c) {
         TKesObjRef a = character(c, 3, u"a");
         TKesObjRef b = character(c, 4, u"b");
         TKesObjRef action = c.CreateObjectWithId(tb::Actions, 6, 0);
         own(a, CharacterActions, action);
         TLink link;
         link.Set(b.GetId(), ActionCommand, true);
         action.Get()->SetValue(ActionCommand, &link, kFieldLink, kSetSilent);
         b.Get()->SetParentId(action.GetId());
         b.Get()->SetParentFieldId(ActionCommand);
         // The owned character is listed ahead of its owner, so it must not be pasted as a
         // top-level object just because it is met first.
         list(c, {b.GetId(), a.GetId()});
       },
       true, "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TKestraluneClipboard clip;
    c.make(clip);
    TGameDb dest;
    const std::string before = Fingerprint(dest);
    TKesObjRefList out;
    EXPECT_EQ(clip.PasteInto(dest, dest.GetGameObject(), GameCharacterLinks, out), c.accepted);
    if (c.accepted) {
      EXPECT_TRUE(clip.GetError().empty());
      // Only top-level objects are returned. In the last case two characters are pasted, but b
      // arrives inside a through the action, so the list holds one entry.
      EXPECT_EQ(out.Size(), 1u);
    } else {
      EXPECT_NE(clip.GetError().find(c.error), std::string::npos) << clip.GetError();
      EXPECT_EQ(Fingerprint(dest), before);
      EXPECT_TRUE(out.empty());
    }
    EXPECT_EQ(static_cast<size_t>(dest.GetObjectCount(tb::Characters)), c.pastedCharacters);
  }
}

TEST(ClipboardSnapshots, TakeASubtreeOutAndPutItBack) {
  SourceGame g;
  // Outside links into the hero's subtree: a scene object's link to the
  // hero's condition, and the other character's link to the hero.
  TKesObjRef door = g.db.Make(tb::Objects, u"door", g.hall, SceneObjects);
  door.SetLink(ObjectCondition, g.inner, false);
  g.other.SetLink(CharacterFollowCharacter, g.hero, false);
  // Taken with both outside links in place, so the comparison after the restore covers the door
  // and the other character as well as the hero's subtree.
  const std::string before = Fingerprint(g.db);
  const TObjectId heroId = g.hero.GetId();
  const TObjectId innerId = g.inner.GetId();

  TKestraluneClipboard clip;
  // Starts with an entry to show that asking for a snapshot when there is none does not even clear
  // the list.
  TKesObjRefList none = List({g.hall});
  clip.GetSnapshotObjects(none);
  EXPECT_EQ(Ids(none), std::vector<TObjectId>{g.hall.GetId()});  // no snapshot: left alone

  clip.PushSnapshot(g.hero);
  ASSERT_EQ(clip.GetSnapshotCount(), 1u);
  TKesObjRefList held;
  clip.GetSnapshotObjects(held);
  std::vector<std::string> names;
  for (const TKesObjRef& o : held) names.push_back(NameOf(o));
  // Depth first in field order: the name text, the action, the condition.
  EXPECT_EQ(names, (std::vector<std::string>{"Hero", "Unnamed", "Greet", "go", "test", "Inner"}));
  for (const TKesObjRef& o : held) EXPECT_EQ(o.GetOwner(), &clip);

  TKesObjRef hero = g.hero;
  hero.DeleteObject();
  // These references stood for objects that are now deleted. The checks below reach the restored
  // ones through ids, links and the returned reference instead.
  g.hero.Clear();
  g.inner.Clear();
  g.action.Clear();
  g.toScene.Clear();
  g.toInner.Clear();
  g.text.Clear();
  ASSERT_EQ(g.db.FindObject(heroId), nullptr);
  EXPECT_TRUE(door.GetLink(ObjectCondition).IsNull());

  TKesObjRef out;
  TKesObjRef restored = clip.RestoreSnapshot(out, heroId, g.db);
  ASSERT_FALSE(restored.IsNull());
  EXPECT_EQ(out.Get(), restored.Get());
  // Unlike a paste, a restore brings the objects back under their old ids. That is why the links
  // of the door and the other character, which the test does not set again, lead to the restored
  // objects.
  EXPECT_EQ(restored.GetId(), heroId);
  EXPECT_EQ(clip.GetSnapshotCount(), 0u);
  EXPECT_EQ(door.GetLink(ObjectCondition).GetId(), innerId);
  EXPECT_EQ(g.other.GetLink(CharacterFollowCharacter).Get(), restored.Get());
  EXPECT_EQ(Fingerprint(g.db), before);
  // The copies left the clipboard.
  for (int32_t t = 0; t < kGameTableCount; ++t) EXPECT_EQ(clip.GetObjectCount(t), 0) << t;

  // An empty stack restores nothing.
  TKesObjRef nothing = g.hall;
  // The reference starts out on the hall, so the null check after this call proves that the
  // argument is cleared, unlike the list that GetSnapshotObjects leaves alone above.
  EXPECT_TRUE(clip.RestoreSnapshot(nothing, heroId, g.db).IsNull());
  EXPECT_TRUE(nothing.IsNull());
}

// Only the newest snapshot is visible at a time: the list shows Other first, and Hall once Other
// is dropped. The same list is passed in both times, so its size of 1 also shows that each call
// replaces the earlier content.
TEST(ClipboardSnapshots, DropPopsTheNewest) {
  SourceGame g;
  TKestraluneClipboard clip;
  clip.PushSnapshot(g.hall);
  clip.PushSnapshot(g.other);
  TKesObjRefList held;
  clip.GetSnapshotObjects(held);
  EXPECT_EQ(NameOf(held[0]), "Other");
  clip.DropSnapshot(g.other.GetId());
  clip.GetSnapshotObjects(held);
  ASSERT_EQ(held.Size(), 1u);
  EXPECT_EQ(NameOf(held[0]), "Hall");
  clip.DropSnapshot(g.hall.GetId());
  clip.DropSnapshot(g.hall.GetId());  // on an empty stack: nothing happens
  EXPECT_EQ(clip.GetSnapshotCount(), 0u);
}

namespace {

// Replaces the first match only. A missing pattern fails the test, because the text would
// otherwise come back unspoiled and the case would no longer test what its name says.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Reads the text into a fresh clipboard and pastes it under the game's
// character list; the error when either step refuses.
bool PasteText(const std::string& text, TKestralune& dest, TKesObjRefList& out, std::string& error) {
  TKestraluneClipboard clip;
  // A failed read skips the paste, so the destination is not touched and the error read below is
  // the one from reading.
  const bool ok =
      clip.ReadText(WideFromUtf8(text.c_str())) && clip.PasteInto(dest, dest.GetGameObject(), GameCharacterLinks, out);
  error = clip.GetError();
  return ok;
}

}  // namespace

// Saves the copied hero as text, reads it into a second clipboard and saves that again to compare
// the two, then pastes the text into the source game twice and into another game once.
TEST(ClipboardText, CopyTextPasteRoundTrips) {
  SourceGame g;
  TKestraluneClipboard clip;
  clip.CopyObjects(List({g.hero}));
  const std::string text = Utf8(clip.SaveToString());
  EXPECT_NE(text.find("<Clipboard "), std::string::npos);
  EXPECT_NE(text.find("<ClipboardObjects>"), std::string::npos);

  TKestraluneClipboard read;
  ASSERT_TRUE(read.ReadText(WideFromUtf8(text.c_str()))) << read.GetError();
  // The same content comes back (the root's own name is not read back).
  const std::string again = Utf8(read.SaveToString());
  ASSERT_NE(again.find("<ClipboardObjects>"), std::string::npos);
  EXPECT_EQ(again.substr(again.find("<ClipboardObjects>")), text.substr(text.find("<ClipboardObjects>")));
  TKesObjRefList listed;
  read.GetGameObject().GetLinks(kClipboardObjectsField, listed, false);
  EXPECT_EQ(Ids(listed), std::vector<TObjectId>{g.hero.GetId()});

  struct Case {
    const char* what;
    TKestralune* dest;
    bool outsideKept;
  };
  TGameDb other;
  const Case cases[] = {{"same game", &g.db, true}, {"same game again", &g.db, true}, {"another game", &other, false}};
  std::set<int32_t> heroIds{g.hero.GetId().GetObjectId()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TKesObjRefList out;
    std::string error;
    ASSERT_TRUE(PasteText(text, *c.dest, out, error)) << error;
    ASSERT_EQ(out.Size(), 1u);
    PastedHero p(out[0]);
    EXPECT_EQ(NameOf(p.hero), "Hero");
    // A new id is demanded only where the original lives. In the other game no character exists
    // yet, so the pasted hero may take the same number without a clash.
    if (c.dest == &g.db) {
      EXPECT_TRUE(heroIds.insert(p.hero.GetId().GetObjectId()).second);
    }
    ASSERT_FALSE(p.toInner.IsNull());
    EXPECT_EQ(p.toInner.GetLink(ActionPartLink).GetId(), p.inner.GetId());
    EXPECT_EQ(p.inner.GetParent().GetId(), p.hero.GetId());
    EXPECT_EQ(p.text.GetParent().GetId(), p.hero.GetId());
    EXPECT_EQ(p.toScene.GetLink(ActionPartLink).IsNull(), !c.outsideKept);
    if (c.outsideKept) {
      EXPECT_EQ(p.toScene.GetLink(ActionPartLink).GetId(), g.cellar.GetId());
    }
  }
  // Other, Hero and the two pastes into this game; the third paste went to the other one.
  EXPECT_EQ(Linked(g.game, GameCharacterLinks).Size(), 4u);
}

TEST(ClipboardText, MalformedTextsAreRefusedAndChangeNothing) {
  SourceGame g;
  TKestraluneClipboard clip;
  clip.CopyObjects(List({g.hero}));
  const std::string good = Utf8(clip.SaveToString());
  TGameDb project;
  project.Make(tb::Characters, u"Someone", project.GetGameObject(), GameCharacterLinks);
  // The start of the root's link list exactly as it is saved, line ends and tabs included. It
  // names the hero as object 1 of table 0, and a change in the saved form would make Replaced
  // report a missing pattern.
  const std::string listed = "<ClipboardObjects>\r\n\t\t\t<Link parentLink=\"F\" id=\"1\" tableId=\"0\"";
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  // Most cases spoil a single spot of a good text, so the rest of the document cannot be the cause
  // of a refusal. The root's element name alone is not enough, as the bare Clipboard element
  // shows. The huge table index 4294967295 is 2^32 - 1, which has the same bits as a 32-bit -1,
  // the value an empty link is saved with.
  const Case cases[] = {
      {"empty", "", "empty"},
      {"not XML", "this is not a clipboard", "Failed to read buffer from clipboard"},
      {"cut short", good.substr(0, good.size() / 2), "Failed to read buffer from clipboard"},
      {"wrong root", "<Clipboard><ClipboardObjects/></Clipboard>", "not a clipboard document"},
      {"a project instead", Utf8(project.SaveToString()), "not a clipboard document"},
      {"lists no objects", Replaced(good, listed, "<ClipboardObjects>\r\n\t\t\t<Other"), ""},
      {"lists an id it does not hold",
       Replaced(good, listed, "<ClipboardObjects>\r\n\t\t\t<Link parentLink=\"F\" id=\"7\" tableId=\"0\""),
       "does not hold"},
      {"lists a table that does not exist",
       Replaced(good, listed, "<ClipboardObjects>\r\n\t\t\t<Link parentLink=\"F\" id=\"1\" tableId=\"99\""),
       "does not hold"},
      {"an object id beyond 24 bits",
       Replaced(good, "<Character name=\"Hero\" id=\"1\"", "<Character name=\"Hero\" id=\"99999999999\""), ""},
      {"an owned link into another game",
       Replaced(good, "<CharacterName parentLink=\"T\" id=\"0\" tableId=\"14\"",
                "<CharacterName parentLink=\"T\" id=\"4000\" tableId=\"14\""),
       "which the clipboard does not hold"},
      {"owned link to a huge table index",
       Replaced(good, "<CharacterName parentLink=\"T\" id=\"0\" tableId=\"14\"",
                "<CharacterName parentLink=\"T\" id=\"0\" tableId=\"4294967295\""),
       ""},
      {"an owning cycle",
       Replaced(good, "<ActionCommand parentLink=\"F\" id=\"-1\" tableId=\"-1\"",
                "<ActionCommand parentLink=\"T\" id=\"1\" tableId=\"0\""),
       "cycle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TKestraluneGame game;
    game.CreateObject(tb::Characters, game.GetGameObject(), GameCharacterLinks, true).SetName(TString(u"Resident"));
    const TString before = game.SaveToString();
    // Two empty strings would compare equal below, so a save that yields nothing has to stop the
    // test here.
    ASSERT_FALSE(before.empty());
    // The game object is put in beforehand, so the size check at the end shows that a refused
    // paste leaves the list alone.
    TKesObjRefList out = List({game.GetGameObject()});
    std::string error;
    EXPECT_FALSE(PasteText(c.text, game, out, error));
    EXPECT_FALSE(error.empty());
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(game.SaveToString(), before);
    EXPECT_EQ(out.Size(), 1u);
  }
}

TEST(ClipboardText, ThroughTheSystemClipboard) {
  // The offscreen driver keeps the clipboard inside the process, so parallel
  // tests on one X display cannot see each other's text.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  // Both variables have to be set before the video subsystem starts, because SDL picks its driver
  // at that point.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  SourceGame g;
  TKestraluneGame game;
  TKesObjRefList out;
  // Another test in the same process may already have started video, in which case this part
  // cannot be checked and is passed over.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    // Without the video subsystem neither direction works and nothing changes.
    const TString before = game.SaveToString();
    EXPECT_FALSE(CopyObjectsToSystemClipboard(List({g.hero})));
    EXPECT_FALSE(game.PasteFromSystemClipboard(game.GetGameObject(), GameCharacterLinks, out));
    EXPECT_EQ(game.SaveToString(), before);
  }
  // A machine without a usable video driver skips the rest of the test instead of failing it.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no video: " << SDL_GetError();
  ASSERT_TRUE(CopyObjectsToSystemClipboard(List({g.hero})));
  TString text;
  ASSERT_TRUE(TheClipboard->GetData(text));
  EXPECT_NE(Utf8(text).find("<ClipboardObjects>"), std::string::npos);
  // The system clipboard is filled once and pasted from twice, so a paste must not use up the
  // text. The list is shared by both rounds and holds one object each time, so each paste replaces
  // its content.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(game.PasteFromSystemClipboard(game.GetGameObject(), GameCharacterLinks, out));
    ASSERT_EQ(out.Size(), 1u);
    EXPECT_EQ(NameOf(out[0]), "Hero");
    EXPECT_EQ(out[0].GetOwner(), &game);
  }
  EXPECT_EQ(game.GetObjectCount(tb::Characters), 2);
  // Well-formed XML with a foreign root, so the refusal comes from the kind of document and not
  // from a parse failure.
  ASSERT_TRUE(TheClipboard->SetData(u"<notclipboard/>"));
  const TString before = game.SaveToString();
  EXPECT_FALSE(game.PasteFromSystemClipboard(game.GetGameObject(), GameCharacterLinks, out));
  EXPECT_EQ(game.SaveToString(), before);
  // SDL counts the starts of a subsystem, so this takes back only the one made above and leaves
  // video running if something else had started it.
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace clipboard_test
