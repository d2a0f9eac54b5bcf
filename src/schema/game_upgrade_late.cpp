/*
 * Rewrites the objects of a loaded database in place, from the introduction of interface classes
 * at version 114 to the particle components of 198, and holds two repairs that work on the data of
 * every load. A step reads the fields and command numbers that the steps before it left behind, so
 * they have to run in increasing order of version. Most walk one table or the action parts and
 * change values where they stand; objects to be deleted are mostly collected first and removed
 * after the walk. The one piece of state kept between calls is the registered audio bus writer,
 * which has to be set before older audio data is upgraded.
 */
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "foundation/values/sprite.h"
#include "objectmodel/database.h"
#include "objectmodel/object_ref.h"
#include "objectmodel/type_group.h"
#include "schema/game_ids.h"
#include "schema/game_upgrade.h"
#include "schema/game_upgrade_steps.h"
#include "schema/schema_data.h"
#include "schema/upgrade_walk.h"

namespace schema::upgrade {
namespace {

using namespace schema::id;
// The upgrade is part of loading, not an edit: its value writes notify no
// listener, as its link writes and new objects do not.
constexpr TSetMode kSet = kSetSilent;

TKesObjRefList Links(const TKesObjRef& object, int32_t field, bool sorted) {
  TKesObjRefList list;
  object.GetLinks(field, list, sorted);
  return list;
}

bool IsIn(const TKesObjRef& object, int32_t table) {
  return !object.IsEmpty() && object.GetId().GetTableIndex() == table;
}

// Deletes after the walk, so no list being walked changes under it.
void DeleteAll(std::vector<TKesObjRef>& doomed) {
  for (TKesObjRef& o : doomed) o.DeleteObject();
  doomed.clear();
}

// ---- below 114 ------------------------------------------------------------

// The entry of `copy` at the position `target` has in `old`; null when
// target is not in old or the copy's list is too short.
TKesObjRef Counterpart(const TKesObjRefList& old, const TKesObjRefList& copy, const TKesObjRef& target) {
  // Matching goes by position alone, so both lists must be in the same order: with old [A, B, C]
  // and a copy [X, Y, Z], B leads to Y.
  if (target.IsNull()) return TKesObjRef();
  for (size_t i = 0; i < old.size(); ++i) {
    if (!old[i].Equals(target)) continue;
    return i < copy.size() ? copy[i] : TKesObjRef();
  }
  return TKesObjRef();
}

bool Contains(const TKesObjRefList& list, const TKesObjRef& target) {
  if (target.IsNull()) return false;
  for (const TKesObjRef& o : list)
    if (o.Equals(target)) return true;
  return false;
}

// Moves a single link from an object of `old` to its counterpart in `copy`.
void Redirect(TKesObjRef& holder, int32_t field, const TKesObjRefList& old, const TKesObjRefList& copy) {
  // A link to something outside `old` is left alone, and so is one whose target has no counterpart
  // in the copy.
  TKesObjRef target = holder.GetLink(field);
  if (!Contains(old, target)) return;
  TKesObjRef replacement = Counterpart(old, copy, target);
  if (!replacement.IsNull()) holder.SetLink(field, replacement, false);
}

// Points every reference to the old interface and its parts at the copy.
void MoveReferencesToCopy(TKestralune& db, const TKesObjRef& old, const TKesObjRef& copy) {
  // The lists are read sorted, so that a part and its copy stand at the same position. Both
  // interfaces must still be complete here, which is why the caller deletes the old one only
  // afterwards.
  const TKesObjRefList oldButtons = Links(old, InterfaceButtons, true);
  const TKesObjRefList newButtons = Links(copy, InterfaceButtons, true);
  const TKesObjRefList oldConditions = Links(old, InterfaceConditions, true);
  const TKesObjRefList newConditions = Links(copy, InterfaceConditions, true);
  const TKesObjRefList oldValues = Links(old, InterfaceValues, true);
  const TKesObjRefList newValues = Links(copy, InterfaceValues, true);

  ForEachCommand(db, [&](TKesObjRef& part, int32_t command) {
    // These commands link to the interface as a whole; the next walk handles those that link to
    // one of its buttons.
    if ((command == 56 || command == 112 || command == 90) && part.GetLink(ActionPartLink).Equals(old))
      part.SetLink(ActionPartLink, copy, false);
  });
  ForEachCommand(db, [&](TKesObjRef& part, int32_t command) {
    if (command == 95 || command == 45 || command == 105) Redirect(part, ActionPartLink, oldButtons, newButtons);
  });
  ForEach(db, table::Actions, [&](TKesObjRef& a) { Redirect(a, ActionCommand, oldButtons, newButtons); });
  ForEach(db, table::Interfaces, [&](TKesObjRef& i) { Redirect(i, InterfaceStandardCommand, oldButtons, newButtons); });
  ForEachCommand(db, [&](TKesObjRef& part, int32_t) {
    // Conditions and values may stand in either link of any command, so both fields are tried
    // without looking at the command number.
    for (int32_t field : {ActionPartLink, ActionPartAltLink}) {
      Redirect(part, field, oldConditions, newConditions);
      Redirect(part, field, oldValues, newValues);
    }
  });
  ForEach(db, table::Objects, [&](TKesObjRef& o) { Redirect(o, ObjectCondition, oldConditions, newConditions); });
  ForEach(db, table::Buttons, [&](TKesObjRef& b) { Redirect(b, ButtonCondition, oldConditions, newConditions); });
  ForEach(db, table::Buttons, [&](TKesObjRef& b) {
    // A group holds many links, so it is rebuilt in its order: foreign members stay, old buttons
    // become their copies, and a button without a copy drops out. Groups without an old button are
    // not written.
    const TKesObjRefList group = Links(b, ButtonGroup, true);
    TKesObjRefList rebuilt;
    bool replaced = false;
    for (const TKesObjRef& member : group) {
      if (!Contains(oldButtons, member)) {
        rebuilt.PushBack(member, false);
        continue;
      }
      replaced = true;
      TKesObjRef replacement = Counterpart(oldButtons, newButtons, member);
      if (!replacement.IsNull()) rebuilt.PushBack(replacement, false);
    }
    if (replaced) b.SetLinks(ButtonGroup, rebuilt, false);
  });
}

// ---- every load ---------------------------------------------------------

void SetSpritesMirrored(TKesObjRef& animation) {
  // The flag is set and not toggled, so sprites that are already mirrored stay so and a repeated
  // load gives the same result.
  TSpriteList sprites;
  animation.GetSprites(AnimationSprites, sprites);
  if (sprites.empty()) return;
  for (TSprite& s : sprites) s.SetMirrored(true);
  animation.SetSprites(AnimationSprites, sprites, kSet);
}

// A float position truncated towards zero; values outside the integer range
// (or not a number) are held at its ends rather than overflowing.
int32_t TruncatedPosition(float v) {
  // Not a number gives 0 and has to be tested first, since it fails both comparisons below and
  // would reach the cast. The upper bound is the largest float below 2^31, where neighbouring
  // floats lie 128 apart. In between, -3.7 becomes -3.
  if (std::isnan(v)) return 0;
  if (v >= 2147483520.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

TAudioBusSettingsWriter& BusWriter() {
  // Created on first use, so a writer can be registered during static initialisation whatever the
  // order of the source files. It is empty until then.
  static TAudioBusSettingsWriter writer;
  return writer;
}

}  // namespace

// Asks the layout the data was loaded with. This tells a field the data does not have from one
// that merely holds 0.
bool GameHasField(const TKestralune& db, int32_t field) {
  const TTypeGroup* layout = db.GetGameTypeGroup();
  return layout && layout->FindField(field) != nullptr;
}

// Gives every interface in a character's list a class and moves those owned by a character to the
// game. Then the commands that named an interface are made to name a class. The second part reads
// the classes set by the first, so the two cannot change places.
void InterfaceClassesBelow114(TKestralune& db) {
  TKesObjRef game = db.GetGameObject();
  static const char16_t* const kClassNames[] = {u"MainInterface", u"Inventory", u"SecondaryInterface",
                                                u"OptionsInterface", u"Miscellaneous"};
  TKesObjRef classes[5];
  for (int i = 0; i < 5; ++i) {
    classes[i] = db.CreateObject(table::InterfaceClasses, game, GameInterfaceClasses, false);
    classes[i].SetStr(InterfaceClassName, TString(kClassNames[i]), kSet);
  }
  const TKesObjRef& mainClass = classes[0];
  const TKesObjRef& inventoryClass = classes[1];
  const TKesObjRef& miscClass = classes[4];

  ForEach(db, table::Characters, [&](TKesObjRef& character) {
    const TKesObjRefList interfaces = Links(character, CharacterInterfaces, true);
    if (interfaces.empty()) return;
    TKesObjRefList kept;
    int position = 0;
    for (const TKesObjRef& iface : interfaces) {
      if (iface.IsEmpty()) continue;
      // Empty entries do not count, so the first usable interface gets the main class, the second
      // the inventory class and later ones the miscellaneous class.
      ++position;
      TKesObjRef taken = iface;
      if (IsIn(iface.GetParent(), table::Characters)) {
        taken = db.CopyObject(iface, game, GameInterfaces);
        if (taken.IsEmpty()) {
          taken = iface;  // no room for a copy: the interface stays where it is
        } else {
          // References move while the old interface and its buttons still exist; after the
          // deletion there would be nothing left to match them by.
          MoveReferencesToCopy(db, iface, taken);
          TKesObjRef old = iface;
          old.DeleteObject();
        }
      }
      taken.SetLink(InterfaceInterfaceClass,
                    position == 1   ? mainClass
                    : position == 2 ? inventoryClass
                                    : miscClass,
                    false);
      kept.PushBack(taken, false);
    }
    // The list is written back whole, because copied interfaces are new objects and the old
    // entries have been deleted.
    character.SetLinks(CharacterInterfaces, kept, false);
  });

  ForEachCommand(db, [&](TKesObjRef& part, int32_t command) {
    if (command == 56 || command == 112) {
      // The first parameter picks the class when there is no link, then drops out as the others
      // move forward. Command 112 without a link and with (2, 7, 1) links to the inventory class
      // and keeps (7, 1, 0); command 56 with (1, 4) links to the main class and keeps (4, 0, 0).
      const int32_t p1 = part.GetInt(ActionPartInt), p2 = part.GetInt(ActionPartAltInt),
                    p3 = part.GetInt(ActionPartAltInt2);
      TKesObjRef link = part.GetLink(ActionPartLink);
      TKesObjRef chosen;
      if (link.IsNull()) {
        chosen = p1 == 1 ? mainClass : p1 == 2 ? inventoryClass : miscClass;
      } else {
        // A link to anything but an interface has no class to give.
        if (IsIn(link, table::Interfaces)) chosen = link.GetLink(InterfaceInterfaceClass);
        if (chosen.IsNull()) chosen = miscClass;
      }
      part.SetLink(ActionPartLink, chosen, false);
      part.SetInt(ActionPartInt, p2, kSet);
      part.SetInt(ActionPartAltInt, command == 112 ? p3 : 0, kSet);
      part.SetInt(ActionPartAltInt2, 0, kSet);
    } else if (command == 90) {
      part.ClearLink(ActionPartAltLink, false);
      part.SetInt(ActionPartInt, 0, kSet);
    }
  });
}

// Any value but 0 becomes 2 here and then 3 in Below123. Data that already is at version 122 skips
// this step, so there 1 becomes 2 and 2 becomes 3.
void Below122(TKestralune& db) {
  ForEachCommand(db, [](TKesObjRef& p, int32_t c) {
    if (c == 123 && p.GetInt(ActionPartInt) != 0) p.SetInt(ActionPartInt, 2, kSet);
  });
}

void Below123(TKestralune& db) {
  ForEachCommand(db, [](TKesObjRef& p, int32_t c) {
    const int32_t p1 = p.GetInt(ActionPartInt);
    if (c == 123 && p1 >= 1) p.SetInt(ActionPartInt, p1 + 1, kSet);
  });
}

// Folds two parameters into one. A second parameter from 1 to 3 gives 2 to 4 when the first is 0
// or 1, so (1, 3) becomes 4. Otherwise (1, 0) becomes 0 and (2, 0) becomes 1. The pairs (0, 0) and
// (2, 1) have no equivalent and give -1. Other first parameters stay.
void Below124(TKestralune& db) {
  ForEachCommand(db, [&db](TKesObjRef& p, int32_t c) {
    if (c != 103) return;
    const int32_t p1 = p.GetInt(ActionPartInt), p2 = p.GetInt(ActionPartAltInt);
    const bool listed = p2 >= 1 && p2 <= 3;
    int32_t result = p1;
    bool invalid = false;
    if (p1 == 0 || p1 == 1) {
      if (listed)
        result = p2 + 1;
      else if (p1 == 0)
        invalid = true;
      else
        result = 0;
    } else if (p1 == 2) {
      if (listed)
        invalid = true;
      else
        result = 1;
    }
    if (invalid) {
      result = -1;
      // Only the message depends on the log level; the invalid part gets -1 either way. Missing
      // parents are shown as -1 so that the text can be built for a detached part too.
      if (LogLevel >= kLogWarning) {
        const TKesObjRef action = p.GetParent();
        const TKesObjRef holder = action.GetParent();
        LogChecked(kLogWarning,
                   u"IF_CURRENT_OBJECT action part (id: %d) of action '%s' (id: %d) contains invalid settings. "
                   u"Action is stored in '%s' (id %d, table: %s). Please correct this settings.",
                   p.GetId().GetObjectId(), action.GetName().ToWide(),
                   action.IsNull() ? -1 : action.GetId().GetObjectId(), holder.GetName().ToWide(),
                   holder.IsNull() ? -1 : holder.GetId().GetObjectId(),
                   holder.IsNull() ? std::string() : db.GetTableSingularName(holder.GetId().GetTableIndex(), false));
      }
    }
    p.SetInt(ActionPartInt, result, kSet);
    p.SetInt(ActionPartAltInt, 0, kSet);
  });
}

// Keeps the first occurrence of each related point and drops repeats and entries that are not
// points: [A, B, A] becomes [A, B]. The list is written only when its length has changed.
void Below127(TKestralune& db) {
  ForEach(db, table::Points, [](TKesObjRef& point) {
    const int32_t count = point.GetListCount(PointRelations);
    if (count == 0) return;
    const TKesObjRefList relations = Links(point, PointRelations, false);
    TKesObjRefList kept;
    for (const TKesObjRef& r : relations) {
      if (IsIn(r, table::Points) && !Contains(kept, r)) kept.PushBack(r, false);
    }
    if (static_cast<int32_t>(kept.size()) != count) point.SetLinks(PointRelations, kept, false);
  });
}

void Below129(TKestralune& db) { db.NameAnimations(); }

// The name must match the marker exactly. Other animations are untouched, whatever they mirror.
void Below131(TKestralune& db) {
  std::vector<TKesObjRef> doomed;
  const TString temporary(u"<TempMirroredAnimation>");
  ForEach(db, table::Animations, [&](TKesObjRef& a) {
    if (a.GetName().ToWide() == temporary) doomed.push_back(a);
  });
  DeleteAll(doomed);
}

// Frame indices run from 0 to the number of sprites minus 1. With 4 sprites an entry for frame 4
// goes, and an animation without sprites loses all its entries.
void Below135(TKestralune& db) {
  std::vector<TKesObjRef> doomed;
  ForEach(db, table::Animations, [&](TKesObjRef& a) {
    const TKesObjRefList frames = Links(a, AnimationPropertyFrames, false);
    if (frames.empty()) return;
    const int32_t sprites = a.GetListCount(AnimationSprites);
    for (const TKesObjRef& f : frames) {
      const int32_t index = f.GetInt(AnimationFrameIndex);
      if (index < 0 || index >= sprites) doomed.push_back(f);
    }
  });
  DeleteAll(doomed);
}

// The light and model settings take the values a new outfit gets, so that
// upgraded and new outfits look alike.
void Below140(TKestralune& db) {
  ForEach(db, table::Outfits, [](TKesObjRef& o) {
    o.SetInt(OutfitCameraHeight, 0, kSet);
    o.SetInt(OutfitCameraAngle, 0, kSet);
    o.SetFloat(OutfitLightPosX, 1.0f, kSet);
    o.SetFloat(OutfitLightPosY, 1.0f, kSet);
    o.SetFloat(OutfitLightPosZ, 1.0f, kSet);
    o.SetInt(OutfitLightColor, 0x8E9999, kSet);
  });
}

void Below142(TKestralune& db) {
  ForEach(db, table::Outfits, [](TKesObjRef& o) {
    o.SetInt(OutfitModelScaleFactor, 100, kSet);
    o.SetBool(OutfitModelUseToonShading, false, kSet);
    o.SetInt(OutfitModelToonNuances, 3, kSet);
    o.SetBool(OutfitModelShowOutline, false, kSet);
    o.SetInt(OutfitModelOutlineColor, 0, kSet);
    o.SetInt(OutfitModelOutlineWidth, 5, kSet);
  });
}

void Below144(TKestralune& db) {
  ForEach(db, table::Outfits, [](TKesObjRef& o) { o.SetInt(OutfitAmbientLightColor, 0x667F7F, kSet); });
}

// The integer fields are filled from the float ones, which stay as they were.
void Below152(TKestralune& db) {
  ForEach(db, table::Particles, [](TKesObjRef& p) {
    p.SetInt(ParticlePosX, TruncatedPosition(p.GetFloat(ParticleXPos)), kSet);
    p.SetInt(ParticlePosY, TruncatedPosition(p.GetFloat(ParticleYPos)), kSet);
  });
}

void Versions151To153(TKestralune& db) {
  TKesObjRef game = db.GetGameObject();
  // The sum is formed in 64 bits and then held within 32, so two large counts give the largest
  // integer and not a negative number.
  const int64_t sum =
      static_cast<int64_t>(game.GetInt(GamePreallocatedTextures4Bpt)) + game.GetInt(GamePreallocatedTextures3Bpt);
  const int64_t held = std::min<int64_t>(std::max<int64_t>(sum, std::numeric_limits<int32_t>::min()),
                                         std::numeric_limits<int32_t>::max());
  game.SetInt(GamePreallocatedTextures, static_cast<int32_t>(held), kSet);
}

void Below159(TKestralune& db) {
  ForEachCommand(db, [](TKesObjRef& p, int32_t c) {
    if (c == 66 && p.GetInt(ActionPartAltInt) == 2) p.SetInt(ActionPartAltInt, 3, kSet);
  });
}

// Turns translucency into its complement: 30 becomes a visibility of 70. Values outside 0 to 100
// give -1, and data without the field counts as translucency 0, hence full visibility of 100.
void Below160(TKestralune& db, int32_t version) {
  // The translucency is read only where the file's layout has it (from 144 on
  // in the tables; version 143 data carries none).
  const TTypeGroup* layout = db.GetTableTypeGroup(table::Outfits);
  const bool stored = version >= 143 && layout && layout->FindField(OutfitModelShadowTranslucency);
  ForEach(db, table::Outfits, [stored](TKesObjRef& o) {
    const int32_t t = stored ? o.GetInt(OutfitModelShadowTranslucency) : 0;
    o.SetInt(OutfitModelShadowVisibility, t >= 0 && t <= 100 ? 100 - t : -1, kSet);
    o.SetInt(OutfitModelShadow, 2, kSet);
    o.SetInt(OutfitModelAmbientOcclusion, 50, kSet);
  });
}

void Below163(TKestralune& db) {
  ForEach(db, table::Outfits, [](TKesObjRef& o) {
    o.SetInt(OutfitRandomMinTime, 10000, kSet);
    o.SetInt(OutfitRandomMaxTime, 30000, kSet);
  });
}

// For the game's own actions the execution type holds a key code. Function keys move by a fixed
// distance, 282 becoming 0x4000003A and 293 becoming 0x40000045. The arrow keys come in a
// different order in the new numbering and need one case each. Other codes stay.
void Below165(TKestralune& db) {
  const TKesObjRefList actions = Links(db.GetGameObject(), GameActions, true);
  for (TKesObjRef action : actions) {
    const int32_t key = action.GetInt(ActionExecutionType);
    int32_t code = key;
    if (key >= 282 && key <= 293)
      code = key + 0x3FFFFF20;  // F1 to F12
    else if (key == 273)
      code = 0x40000052;  // up
    else if (key == 274)
      code = 0x40000051;  // down
    else if (key == 275)
      code = 0x4000004F;  // right
    else if (key == 276)
      code = 0x40000050;  // left
    if (code != key) action.SetInt(ActionExecutionType, code, kSet);
  }
}

// Moves translations from objects of their own into a list stored in the text. Entries already in
// that list stay in front, and an object with neither words nor sound adds nothing.
void Below167(TKestralune& db) {
  ForEach(db, table::Texts, [](TKesObjRef& text) {
    const TKesObjRefList all = Links(text, TextAll, false);
    TTextList entries;
    text.GetTexts(TextTextLanguages, entries);
    bool added = false;
    for (const TKesObjRef& language : all) {
      if (!IsIn(language, table::TextLanguages)) continue;
      const TString words = language.GetStr(TextLanguageText);
      const TString sound = language.GetPath(TextLanguageSound);
      if (words.empty() && sound.empty()) continue;
      TLanguageText entry;
      entry.text = TCompactString(words);
      entry.sound = TCompactString(sound);
      const TKesObjRef which = language.GetLink(TextLanguageLanguage);
      // The language is stored as a plain object id, with -1 for a translation that has none.
      entry.language = which.IsNull() ? -1 : which.GetId().GetObjectId();
      entries.push_back(entry);
      added = true;
    }
    if (added) text.SetTexts(TextTextLanguages, entries, kSet);
  });
  // The table is emptied only after every text has copied its entries, since the words and sounds
  // are read from there. Steps that work on this table must have run before.
  db.ClearTableInBulk(table::TextLanguages);
}

void Below168(TKestralune& db) {
  ForEach(db, table::Outfits, [](TKesObjRef& o) { o.SetBool(OutfitSlideWalkAnimation, true, kSet); });
}

void Below171(TKestralune& db) {
  ForEach(db, table::Fonts, [](TKesObjRef& f) {
    f.SetBool(FontTrueTypeFont, false, kSet);
    f.SetFloat(FontSize, 12.0f, kSet);
    f.SetFloat(FontBorderSize, 2.0f, kSet);
  });
  // Has to come before the mouse settings below, which create a part with command 45 whose
  // parameter would otherwise be reset to 0.
  ForEachCommand(db, [](TKesObjRef& p, int32_t c) {
    if (c == 45) p.SetInt(ActionPartInt, 0, kSet);
  });
  TKesObjRef game = db.GetGameObject();
  static const int32_t kMouse[][2] = {{GameLeftMouseClick, GameLeftClickAction},
                                      {GameRightMouseClick, GameRightClickAction},
                                      {GameLeftMouseDblClick, GameLeftDblClickAction},
                                      {GameLeftMouseHold, GameLeftHoldAction},
                                      {GameLeftMouseHolding, GameLeftHoldingAction}};
  for (const auto& [settingField, actionField] : kMouse) {
    // A setting the data does not carry says nothing about its action.
    if (!GameHasField(db, settingField)) continue;
    const int32_t setting = game.GetInt(settingField);
    // Settings 3 and 4 keep the stored action. Any other setting clears it, and for the right
    // button 1 and 2 are then replaced by a new action that carries the setting as its parameter.
    if (setting == 3 || setting == 4) continue;
    game.ClearLink(actionField, false);
    if (settingField == GameRightMouseClick && (setting == 1 || setting == 2)) {
      TKesObjRef action = db.CreateObject(table::Actions, game, GameRightClickAction, false);
      TKesObjRef part = db.CreateObject(table::ActionParts, action, ActionActionParts, false);
      part.SetInt(ActionPartCommand, 45, kSet);
      part.SetInt(ActionPartInt, setting, kSet);
    }
  }
  // Sprite objects without a picture are removed, but only those an object links to. They are
  // collected first because a later object in the walk may link to the same one.
  TKesObjRefList doomed;
  ForEach(db, table::Objects, [&](TKesObjRef& o) {
    TKesObjRef sprite = o.GetLink(ObjectSprite);
    // Two objects may share one sprite object: it goes once.
    if (IsIn(sprite, table::Sprites) && sprite.GetSprite(SpriteSprite).IsEmpty() && !Contains(doomed, sprite))
      doomed.PushBack(sprite, false);
  });
  for (TKesObjRef& s : doomed) s.DeleteObject();
}

// Builds one text rule for each kind with at least one container, in the order of the table. A
// scene count of 1 gives the prefix and the full path; from 2 on, the series suffix follows the
// path. The movie tail comes last in both cases.
void BuildRulesBelow180(TKestralune& db) {
  TKesObjRef game = db.GetGameObject();
  struct Kind {
    int32_t countField, fileField;
    const char* prefix;
    const char* seriesSuffix;
    const char* tail;
  };
  // Each series has its own container extension; interfaces take ".kf", so
  // their containers never share names with the characters' ".kc" ones.
  static const Kind kKinds[] = {
      {GameMovieComposedFiles, GameMovieComposedFile, "\\eActionParts(KActionPartCommand=66);", ".kv<3c>", ";copy"},
      {GameSceneComposedFiles, GameSceneComposedFile, "\\eScenes;", ".ks<3i>", ""},
      {GameCharacterComposedFiles, GameCharacterComposedFile, "\\eCharacters;", ".kc<3i>", ""},
      {GameInterfaceComposedFiles, GameInterfaceComposedFile, "\\eInterfaces;", ".kf<3i>", ""},
      {GameGameComposedFiles, GameGameComposedFile, "\\eObjects;", ".ki<3i>", ""},
  };
  TStringList rules;
  for (const Kind& k : kKinds) {
    const int32_t count = game.GetInt(k.countField);
    if (count < 1) continue;
    std::string rule = k.prefix;
    rule += Utf8FromWide(GetFullPath(game.GetPath(k.fileField)));
    if (count >= 2) rule += k.seriesSuffix;
    rule += k.tail;
    rules.push_back(TCompactString(rule.c_str()));
  }
  // Added whatever the counts are, so the rule list is not empty even for a game without composed
  // files.
  rules.push_back(TCompactString("\\eGame;<Main.kes>"));
  game.SetStrs(GameBuildRules, rules, kSet);
}

// The two lists run in parallel, so an unset condition is left out of both. If only the second is
// set and negated, the result is one condition and one true. Variables are skipped and get no
// lists.
void ConditionListsBelow187(TKestralune& db) {
  ForEach(db, table::Conditions, [](TKesObjRef& c) {
    if (c.GetBool(ConditionIsVariable)) return;
    TKesObjRefList conditions;
    TBoolList negate;
    const int32_t pairs[][2] = {{ConditionCondition1, ConditionCondition1Negate},
                                {ConditionCondition2, ConditionCondition2Negate}};
    for (const auto& [linkField, negateField] : pairs) {
      TKesObjRef linked = c.GetLink(linkField);
      if (linked.IsNull()) continue;
      conditions.PushBack(linked, false);
      negate.PushBack(c.GetBool(negateField));
    }
    c.SetLinks(ConditionConditions, conditions, false);
    c.SetBools(ConditionConditionsNegate, negate, kSet);
  });
}

void AudioBusSettingsBelow194(TKestralune& db) {
  const TAudioBusSettingsWriter& writer = BusWriter();
  if (!writer) {
    // The note is logged only when there are busses that it concerns.
    if (db.GetObjectCount(table::AudioBusses) > 0)
      KES_LOG(kLogInfo, u"Audio bus settings of older data are kept as stored: no sound engine to rewrite them");
    return;
  }
  ForEach(db, table::AudioBusses, [&](TKesObjRef& bus) {
    const int32_t type = bus.GetInt(AudioBusType);
    std::string json;
    std::vector<TObjectId> ids;
    // Nothing has been written to the bus yet, so a failed writer leaves both the settings and the
    // links as stored.
    if (!writer(bus, type == 1 || type == 6, json, ids)) return;
    // Ids that name no object are left out rather than kept as dead links.
    TKesObjRefList linked;
    for (const TObjectId& id : ids) {
      if (TKestraluneObject* object = db.FindObject(id)) linked.PushBackObject(object);
    }
    bus.SetStr(AudioBusSettings, WideFromUtf8(json.c_str()), kSet);
    bus.SetLinks(AudioBusLinkedObjects, linked, false);
  });
}

// The component is added beside the old link, which stays in place. Objects without a particle
// system get none.
void ParticleComponentsBelow198(TKestralune& db) {
  ForEach(db, table::Objects, [&db](TKesObjRef& o) {
    TKesObjRef system = o.GetLink(ObjectParticleSystem);
    if (system.IsNull()) return;
    TKesObjRef component = db.CreateObject(table::Components, o, ObjectComponents, false);
    component.SetInt(ComponentType, 2, kSet);
    component.SetStr(ComponentData, TString(u"{'pt':0}"), kSet);
    TKesObjRefList links;
    links.PushBack(system, false);
    component.SetLinks(ComponentLinks, links, false);
  });
}

// A position of (-1, -1) marks an object not yet placed. It moves to the first point of its
// scene's current way system, in stored order. Items, objects outside a scene and scenes without
// points are passed over.
void PlaceObjectsOnWaySystems(TKestralune& db) {
  ForEach(db, table::Objects, [](TKesObjRef& o) {
    if (o.GetBool(ObjectIsItem)) return;
    const TPoint& at = o.GetPoint(ObjectPosition);
    if (at.x != -1 || at.y != -1) return;
    TKesObjRef scene = o.GetParent();
    if (!IsIn(scene, table::Scenes)) return;
    const TKesObjRefList points = Links(scene.GetLink(SceneCurrentWaySystem), WaySystemPoints, false);
    if (points.empty() || points[0].IsNull()) return;
    o.SetPoint(ObjectPosition, points[0].GetPoint(PointPosition), kSet);
  });
}

void FillMirroredAnimations(TKestralune& db) {
  ForEach(db, table::Animations, [](TKesObjRef& animation) {
    TKesObjRef mirror = animation.GetLink(AnimationMirror);
    if (mirror.IsEmpty()) return;
    if (mirror.Equals(animation)) {
      KES_LOG(kLogWarning, u"The animation '%s' (id: %d) mirrors itself.", animation.GetQualifiedName(3),
              animation.GetId().GetObjectId());
    }
    // Copying the values overwrites the direction and the mirror link too, so the direction is
    // saved here and both are put back afterwards. Without that the animation would face the way
    // of its mirror and lose its link to it.
    const int32_t direction = animation.GetInt(AnimationDirection);
    animation.CopyValues(mirror, false, nullptr);
    animation.SetInt(AnimationDirection, direction, kSet);
    SetSpritesMirrored(animation);
    animation.SetLink(AnimationMirror, mirror, false);
    // Frame entries of its own take precedence; only an animation without them links to those of
    // its mirror.
    if (animation.GetListCount(AnimationPropertyFrames) == 0) {
      const TKesObjRefList frames = Links(mirror, AnimationPropertyFrames, true);
      if (!frames.empty()) animation.SetLinks(AnimationPropertyFrames, frames, false);
    }
  });
}

}  // namespace schema::upgrade

namespace schema {
// Replaces a writer set earlier. An empty function takes it away again, and older busses then keep
// their stored settings.
void SetAudioBusSettingsWriter(TAudioBusSettingsWriter writer) { upgrade::BusWriter() = std::move(writer); }
}  // namespace schema
