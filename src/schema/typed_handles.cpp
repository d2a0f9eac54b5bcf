/*
 * Gives typed handles their table-specific operations: looking up names, testing button
 * conditions, editing a character's item list, drawing random values and stepping through an
 * interface's commands. The handles hold no data; a method reads fields or link lists into locals
 * by field id, changes them and writes the result back through the base handle. Objects are
 * matched by id, and display names go through TTextRef, so they follow the current language.
 * Random draws share one generator state for the process.
 */
#include "schema/typed_handles.h"

#include <algorithm>

#include "foundation/container/game_files.h"
#include "foundation/io/paths.h"
#include "foundation/values/sprite.h"
#include "objectmodel/field_value.h"
#include "objectmodel/kes_object.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/texts.h"

using namespace schema::id;

namespace {
uint32_t g_randomState = 1;

bool SameObject(const TKesObjRef& a, const TKesObjRef& b) {
  // Two null handles do not match, so an unset link never counts as equal to a missing object.
  return !a.IsNull() && !b.IsNull() && a.GetId() == b.GetId();
}
}  // namespace

// ---- random numbers and texts ---------------------------------------------------

int32_t NextRandom15() {
  // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. From state 1 the new
  // state is 2745024, and its bits 16 to 30 give 41.
  g_randomState = g_randomState * 214013u + 2531011u;
  return static_cast<int32_t>((g_randomState >> 16) & 0x7FFFu);
}

void SeedRandom15(uint32_t seed) { g_randomState = seed; }

// ---- scenes, objects, buttons -----------------------------------------------------

TString TSceneRef::GetNameText() const { return TTextRef(GetLink(SceneName)).GetText(); }

TString TSceneObjectRef::GetNameText() const {
  if (IsNull()) return TString();
  TString text = TTextRef(GetLink(ObjectName)).GetText();
  return text.empty() ? GetName().ToWide() : text;
}

TString TButtonRef::GetNameText() const { return TTextRef(GetLink(ButtonName)).GetText(); }
TString TButtonRef::GetConjunctionText() const { return TTextRef(GetLink(ButtonConjunction)).GetText(); }

bool TButtonRef::IsConditionMet() const {
  if (IsNull()) return false;
  const bool met = TConditionRef(GetLink(ButtonCondition)).IsTrue();
  // A missing condition counts as true, so a button with the negate flag and no condition is not
  // met.
  return GetBool(ButtonConditionNegate) ? !met : met;
}

bool TButtonRef::IsCommandType() const {
  const int32_t type = GetInt(ButtonType);
  return !IsNull() && (type == 3 || type == 6);
}

bool TButtonRef::IsStandardCommand() const {
  if (IsEmpty()) return false;
  return SameObject(GetParent().GetLink(InterfaceStandardCommand), *this);
}

// ---- characters -------------------------------------------------------------------

bool TCharacterRef::HasItem(const TKesObjRef& item) const {
  if (IsEmpty() || item.IsNull()) return false;
  TKesObjRefList items;
  GetLinks(CharacterItems, items, false);
  return std::any_of(items.begin(), items.end(), [&](const TKesObjRef& e) { return SameObject(e, item); });
}

bool TCharacterRef::AddItem(const TKesObjRef& item, bool advanceScroll) {
  if (IsEmpty() || item.IsEmpty()) return false;
  TKesObjRefList items;
  GetLinks(CharacterItems, items, false);
  for (const TKesObjRef& e : items) {
    if (SameObject(e, item)) return false;
  }
  items.PushBack(item, false);
  SetLinks(CharacterItems, items, true);
  if (!advanceScroll) return true;
  const int32_t itemCount = static_cast<int32_t>(items.size());
  TKesObjRefList interfaces;
  GetLinks(CharacterInterfaces, interfaces, false);
  for (TKesObjRef& face : interfaces) {
    TKesObjRefList buttons;
    face.GetLinks(InterfaceButtons, buttons, false);
    const int32_t slots = static_cast<int32_t>(
        std::count_if(buttons.begin(), buttons.end(), [](const TKesObjRef& b) { return b.GetInt(ButtonType) == 0; }));
    // Interfaces without a button of type 0 are passed over; the first with one is the only one
    // that can scroll, because of the break below.
    if (slots == 0) continue;
    const int32_t raw = face.GetInt(InterfaceScrollStepSize);
    const int32_t step = raw < 0 ? -raw : raw;
    int32_t pos = face.GetInt(InterfaceItemsScrollPosition);
    // Moves on in whole steps until the last item falls within the slots. With 4 slots, step 2,
    // position 0 and 7 items, the position goes 0, 2, 4. The test for a positive step keeps a zero
    // step from looping forever.
    if (step > 0 && pos + slots < itemCount) {
      while (pos + slots < itemCount) pos += step;
      face.SetInt(InterfaceItemsScrollPosition, pos, kSetNotifyIfChanged);
    }
    break;
  }
  return true;
}

void TCharacterRef::AddItems(const TKesObjRefList& add) {
  if (IsEmpty()) return;
  TKesObjRefList items;
  GetLinks(CharacterItems, items, false);
  for (const TKesObjRef& item : add) {
    if (item.IsEmpty()) continue;
    // The search covers items appended earlier in this loop as well, so a handle repeated in the
    // given list is added once.
    const bool held = std::any_of(items.begin(), items.end(), [&](const TKesObjRef& e) { return SameObject(e, item); });
    if (!held) items.PushBack(item, false);
  }
  SetLinks(CharacterItems, items, true);
}

bool TCharacterRef::RemoveItem(const TKesObjRef& item) {
  if (IsEmpty() || item.IsNull()) return false;
  TKesObjRefList items;
  GetLinks(CharacterItems, items, false);
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (SameObject(*it, item)) {
      // Erasing may invalidate the iterator; returning straight away means it is not used again.
      // Only the first match is removed.
      items.Erase(it);
      SetLinks(CharacterItems, items, true);
      return true;
    }
  }
  return false;
}

// ---- values, interfaces, animations -------------------------------------------------

void TValueRef::SetRandom(int32_t min, int32_t max) {
  if (IsEmpty()) return;
  // Widen before subtracting: max - min + 1 overflows 32 bits for wide ranges.
  const int64_t width = static_cast<int64_t>(max) - static_cast<int64_t>(min) + 1;
  // Drawn even for an empty range, so the generator advances once per call on a non-empty handle.
  // For 1 to 6 a draw of 41 gives 1 + 41 % 6 = 6.
  const int64_t r = NextRandom15();
  // An empty range (max below min) has no value to draw; it stores min.
  const int64_t value = width <= 0 ? min : min + r % width;
  SetInt(ValueInt, static_cast<int32_t>(value), kSetNotifyIfChanged);
}

void TInterfaceRef::SelectNextCommand() {
  if (IsEmpty()) return;
  const TKesObjRef current = GetLink(InterfaceActiveCommand);
  TKesObjRefList buttons;
  GetLinks(InterfaceButtons, buttons, true);
  size_t at = buttons.size();
  for (size_t i = 0; i < buttons.size(); ++i) {
    if (SameObject(buttons[i], current)) {
      at = i;
      break;
    }
  }
  // Without an active command among the buttons there is no starting point, and the link stays as
  // it is.
  if (at == buttons.size()) return;
  auto fits = [](const TKesObjRef& b) {
    TButtonRef button(b);
    return button.IsCommandType() && button.IsConditionMet();
  };
  for (size_t i = at + 1; i < buttons.size(); ++i) {
    if (fits(buttons[i])) {
      SetLink(InterfaceActiveCommand, buttons[i], true);
      return;
    }
  }
  // Wraps round to the buttons before the current one. The current one itself is not tested, so it
  // stays active when no other fits.
  for (size_t i = 0; i < at; ++i) {
    if (fits(buttons[i])) {
      SetLink(InterfaceActiveCommand, buttons[i], true);
      return;
    }
  }
}

void TAnimationRef::SetSpritesFlag(bool on) {
  if (IsEmpty()) return;
  TSpriteList sprites;
  GetSprites(AnimationSprites, sprites);
  for (TSprite& sprite : sprites) sprite.SetMirrored(on);
  SetSprites(AnimationSprites, sprites, kSetNotifyIfChanged);
}

// ---- free helpers -----------------------------------------------------------------

bool AnimationOwnerHasBonesModel(const TKesObjRef& animation) {
  const TKesObjRef owner = animation.GetParent();
  if (owner.IsEmpty()) return false;
  const int32_t table = owner.GetId().GetTableIndex();
  if (table == schema::table::Outfits) return owner.GetListCount(OutfitModelFiles) > 0;
  if (table == schema::table::Objects) {
    TString path = owner.GetPath(ObjectModel);
    // A packed game names the file with its place in the container after
    // the extension ("x.json#k#-01#00005#"): the extension is the one before.
    TContainerRef place;
    if (ParseContainerName(path, place)) {
      const size_t hash = path.find(u'#');
      // Cutting at the first # turns the packed name into x.json, so the extension test sees json.
      if (hash != TString::npos) path.resize(hash);
    }
    return !GetName(path).empty() && GetExt(path) == TString(u"json");
  }
  return false;
}

bool AnimationOwnerHasModel3D(const TKesObjRef& animation) {
  const TKesObjRef owner = animation.GetParent();
  if (owner.IsEmpty() || owner.GetId().GetTableIndex() != schema::table::Outfits) return false;
  return !GetName(owner.GetPath(OutfitModel)).empty();
}

bool IsSearchEndingExecutionType(int32_t type) {
  switch (type) {
    case 1:
    case 2:
    case 7:
    case 13:
    case 15:
    case 16:
    case 18:
    case 19:
    case 20:
    case 22:
    case 24:
    case 26:
    case 28:
    case 34:
    case 35:
    case 36:
      return true;
    default:
      return false;
  }
}

// Strict comparison: objects of equal order are not before each other, as standard sorting
// requires of its predicate.
bool IsBeforeByOrder(const TKesObjRef& a, const TKesObjRef& b) { return a.GetOrder() < b.GetOrder(); }
