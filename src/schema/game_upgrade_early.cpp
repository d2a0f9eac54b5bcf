// Upgrade steps for game data older than version 114.
#include <cstdint>
#include <initializer_list>

#include "foundation/values/sprite.h"
#include "objectmodel/data_group.h"
#include "objectmodel/database.h"
#include "objectmodel/field_value.h"
#include "objectmodel/object_ref.h"
#include "schema/game_ids.h"
#include "schema/game_upgrade_steps.h"
#include "schema/schema_data.h"
#include "schema/typed_handles.h"
#include "schema/upgrade_walk.h"

namespace schema::upgrade {
namespace {

using namespace schema::id;
// The upgrade is part of loading, not an edit: its value writes notify no
// listener, as its link writes and new objects do not.
constexpr TSetMode kSet = kSetSilent;

bool IsOneOf(int32_t value, std::initializer_list<int32_t> values) {
  for (int32_t v : values)
    if (v == value) return true;
  return false;
}

// A null object gives -2, so callers can compare the result with a table constant without testing
// for null first.
int32_t TableOf(const TKesObjRef& object) { return object.IsNull() ? -2 : object.GetId().GetTableIndex(); }

// Both links are read before either is written, since the first write replaces the value that the
// second one needs. An unset link swaps like any other, leaving the other field empty.
void SwapLinks(TKesObjRef& part) {
  const TKesObjRef link = part.GetLink(ActionPartLink);
  const TKesObjRef alt = part.GetLink(ActionPartAltLink);
  part.SetLink(ActionPartLink, alt, false);
  part.SetLink(ActionPartAltLink, link, false);
}

// Sets the command and its first parameter together. The second and third parameters stay as they
// are, so a caller that moves the old first parameter must have read it beforehand.
void Renumber(TKesObjRef& part, int32_t command, int32_t p1) {
  part.SetInt(ActionPartCommand, command, kSet);
  part.SetInt(ActionPartInt, p1, kSet);
}

// The two cursor animations that are set.
template <class Fn>
void ForEachCursorAnimation(const TKestralune& db, Fn&& fn) {
  // An animation linked from both fields is passed to fn twice, so fn should give the same result
  // when repeated, as the callers' plain assignments do.
  ForEach(db, table::Cursors, [&](TKesObjRef& cursor) {
    for (int32_t field : {CursorActiveAnimation, CursorInactiveAnimation}) {
      TKesObjRef animation = cursor.GetLink(field);
      if (!animation.IsNull()) fn(cursor, animation);
    }
  });
}

bool HasDirection(const TKesObjRefList& animations, int32_t direction) {
  for (const TKesObjRef& a : animations)
    if (a.GetInt(AnimationDirection) == direction) return true;
  return false;
}

// A standing animation under the outfit, named like the walk animation it
// comes from, its order number its direction.
TKesObjRef NewStandingAnimation(TKestralune& db, TKesObjRef& outfit, const TKesObjRef& walk, int32_t direction) {
  // The object is created under OutfitStandingAnimations, so the next GetLinks on that field
  // already finds it. AddStandingAnimations relies on this to notice directions it has just
  // filled.
  TKesObjRef standing = db.CreateObject(table::Animations, outfit, OutfitStandingAnimations, false);
  standing.SetName(walk.GetName());
  standing.SetInt(AnimationDirection, direction, kSet);
  if (standing) standing->SetOrder(direction);
  return standing;
}

// Works in three passes over one list of walk animations read at the start. Directions with a
// standing sprite of their own come first, mirrored directions second because they link to results
// of the first pass, and deletion last because both earlier passes still read the walks.
void AddStandingAnimations(TKestralune& db, TKesObjRef& outfit) {
  TKesObjRefList walks;
  outfit.GetLinks(OutfitWalkAnimations, walks, false);
  for (const TKesObjRef& walk : walks) {
    const TSprite& standingSprite = walk.GetSprite(AnimationStandingSprite);
    if (standingSprite.IsEmpty() || !walk.GetLink(AnimationMirror).IsNull()) continue;
    const int32_t d = walk.GetInt(AnimationDirection);
    TKesObjRefList standing;
    // Read again for each walk, so that a second walk with the same direction finds the animation
    // just added and makes no duplicate.
    outfit.GetLinks(OutfitStandingAnimations, standing, false);
    if (HasDirection(standing, d)) continue;
    TKesObjRef added = NewStandingAnimation(db, outfit, walk, d);
    // The single standing sprite becomes a one-frame animation that keeps the centre of the walk,
    // so the figure does not jump between walking and standing.
    added.SetSprites(AnimationSprites, TSpriteList{standingSprite}, kSet);
    added.SetPoint(AnimationCenter, walk.GetPoint(AnimationCenter), kSet);
    added.SetInt(AnimationNumberOfLoops, 0, kSet);
  }
  for (const TKesObjRef& walk : walks) {
    // A walk that mirrors another gets a standing animation that mirrors the other's standing one.
    // With walk direction 4 mirroring direction 6, the new entry has direction 4 and links to the
    // standing animation of direction 6.
    const TKesObjRef target = walk.GetLink(AnimationMirror);
    if (target.IsNull() || target.GetSprite(AnimationStandingSprite).IsEmpty()) continue;
    const int32_t g = walk.GetInt(AnimationDirection);
    const int32_t h = target.GetInt(AnimationDirection);
    TKesObjRefList standing;
    outfit.GetLinks(OutfitStandingAnimations, standing, false);
    if (HasDirection(standing, g)) continue;
    TKesObjRef mirrored;
    for (const TKesObjRef& s : standing)
      if (s.GetInt(AnimationDirection) == h) mirrored = s;
    // With no standing animation for the mirrored direction there is nothing to link to, so this
    // direction gets none.
    if (mirrored.IsNull()) continue;
    TKesObjRef added = NewStandingAnimation(db, outfit, walk, g);
    added.SetLink(AnimationMirror, mirrored, false);
  }
  for (const TKesObjRef& walk : walks) {
    // A walk with neither sprites nor a mirror has nothing to play once its standing sprite has
    // been carried over. A mirroring walk is kept although its own sprite list is empty.
    if (walk.GetListCount(AnimationSprites) == 0 && walk.GetLink(AnimationMirror).IsNull()) {
      TKesObjRef doomed = walk;
      doomed.DeleteObject();
    }
  }
}

// Animations of scene objects and of buttons moved their object to the last
// sprite's offset when they ended; from 111 a position action part on the
// last frame does that.
bool NeedsPositionPart(const TKesObjRef& animation, TPoint& offset) {
  // The offset is written only when the checks reach the last sprite, and it means something only
  // when the result is true. An offset of (0, 0) gives false, since no part is needed to move by
  // nothing.
  const TKesObjRef parent = animation.GetParent();
  const int32_t parentTable = TableOf(parent);
  const bool sceneObject = parentTable == table::Objects && TableOf(parent.GetParent()) == table::Scenes;
  if (!sceneObject && parentTable != table::Buttons) return false;
  if (animation.GetBool(AnimationResetPosition) || animation.GetInt(AnimationNumberOfLoops) == 1) return false;
  TSpriteList sprites;
  animation.GetSprites(AnimationSprites, sprites);
  if (sprites.empty()) return false;
  offset = sprites.back().GetPosition();
  return offset.x != 0 || offset.y != 0;
}

// Expects an animation with at least one sprite, which NeedsPositionPart has checked; otherwise
// the frame index would be -1. For 8 sprites and an offset of (12, -5), frame 7 gets a part with
// command 152 and the parameters 12, -5 and 1.
void AddPositionPart(TKestralune& db, TKesObjRef& animation, const TPoint& offset) {
  const int32_t last = animation.GetListCount(AnimationSprites) - 1;
  TKesObjRefList frames;
  animation.GetLinks(AnimationPropertyFrames, frames, false);
  TKesObjRef frame;
  for (const TKesObjRef& f : frames)
    if (f.GetInt(AnimationFrameIndex) == last) {
      frame = f;
      break;
    }
  // An existing frame entry and its action are reused, so action parts already stored for the last
  // frame are kept beside the new one.
  if (frame.IsNull()) {
    frame = db.CreateObject(table::AnimationFrames, animation, AnimationPropertyFrames, false);
    frame.SetInt(AnimationFrameIndex, last, kSet);
  }
  TKesObjRef action = frame.GetLink(AnimationFrameAction);
  if (action.IsNull()) action = db.CreateObject(table::Actions, frame, AnimationFrameAction, false);
  TKesObjRef part = db.CreateObject(table::ActionParts, action, ActionActionParts, false);
  part.SetInt(ActionPartCommand, 152, kSet);
  part.SetInt(ActionPartInt, offset.x, kSet);
  part.SetInt(ActionPartAltInt, offset.y, kSet);
  part.SetInt(ActionPartAltInt2, 1, kSet);
  // Moves the new part ahead of the parts the action already had, one place at a time until it can
  // go no further.
  while (part.Move(TKestraluneObject::kMoveEarlier)) {
  }
}

// A child owned through one link field becomes owned through another. The
// old field's setter would delete the child it owned, so its slot is emptied
// directly. False when the old field does not own the child.
bool MoveOwnedChild(TKesObjRef& owner, int32_t from, int32_t to, const TKesObjRef& child) {
  // All checks come before the first change. In particular the target field is looked up before
  // the old slot is emptied, because a failure after that point would leave the child without an
  // owner.
  const TLink& stored = owner.GetLinkValue(from);
  if (!stored.IsParentLink() || child.IsNull() || stored.GetTarget() != child.GetId()) return false;
  TDataGroup* group = owner->GetDataGroup();
  const TFieldDescriptor* fromField = owner->GetTypeGroup()->FindField(from);
  void* slot = group && fromField ? group->GetSlot(*fromField) : nullptr;
  if (!slot || !owner->GetTypeGroup()->FindField(to)) return false;
  // The slot has to be empty before the child gets its new parent field, or two fields of the
  // owner would claim the same child.
  SlotLink(slot).Clear();
  child->SetParent(owner.Get(), to, false);
  return true;
}

}  // namespace

// The search goes on behind each match in the source text, so the replacement is not scanned again
// and may contain the needle. An empty needle returns the text unchanged, as it would match
// everywhere without advancing.
TString ReplaceAllText(const TString& text, const TString& needle, const TString& replacement) {
  if (needle.empty()) return text;
  TString out;
  size_t from = 0;
  for (size_t at = text.find(needle); at != TString::npos; at = text.find(needle, from)) {
    out.append(text, from, at - from);
    out += replacement;
    from = at + needle.size();
  }
  // A match moves `from` to at least the needle's length, so 0 here means that nothing was found.
  if (from == 0) return text;
  out.append(text, from, TString::npos);
  return out;
}

// The first character stays even when it is a blank: three spaces become one, and "ab \n" becomes
// "ab". Empty text stays empty. Tabs and other white space are not cut.
TString CutTrailingBlanks(const TString& text) {
  size_t length = text.size();
  while (length > 1 && (text[length - 1] == u' ' || text[length - 1] == u'\n')) --length;
  return TString(text.substr(0, length));
}

// Has to run before Below102 and Below105, which fold 31, 97 and 119 into one command; the links
// are swapped here while the old numbers still tell the cases apart. For 80 the alternative link
// replaces the main one, whose old target is dropped.
void Below100Commands(TKestralune& db) {
  ForEachCommand(db, [](TKesObjRef& part, int32_t command) {
    if (command == 11) {
      part.SetInt(ActionPartCommand, 59, kSet);
    } else if (IsOneOf(command, {31, 50, 81, 97, 119})) {
      SwapLinks(part);
    } else if (command == 80) {
      part.SetLink(ActionPartLink, part.GetLink(ActionPartAltLink), false);
      part.ClearLink(ActionPartAltLink, false);
    }
  });
}

// The space takes the width of the letter 'a'. Rectangles run parallel to the alphabet: in
// "ABCabc" the 'a' has index 3, so the fourth rectangle counts. Without an 'a' the first rectangle
// is used, and without a rectangle at that index the width is 10.
void Below100FontSpaces(TKestralune& db) {
  ForEach(db, table::Fonts, [](TKesObjRef& font) {
    const TString alphabet = font.GetStr(FontAlphabet);
    const size_t a = alphabet.find(u'a');
    const size_t index = a == TString::npos ? 0 : a;
    TRectList letters;
    font.GetRects(FontLetters, letters);
    font.SetInt(FontSpaceWidth, index < letters.size() ? letters[index].width : 10, kSet);
  });
}

// Line breaks are closed in the game's about text and in the texts, but trailing blanks are cut
// only from the texts.
void Below100Texts(TKestralune& db) {
  const TString br(u"<br>"), brClosed(u"<br/>");
  TKesObjRef game = db.GetGameObject();
  game.SetStr(GameAbout, ReplaceAllText(game.GetStr(GameAbout), br, brClosed), kSet);
  ForEach(db, table::TextLanguages, [&](TKesObjRef& entry) {
    const TString text = entry.GetStr(TextLanguageText);
    if (text.empty()) return;
    entry.SetStr(TextLanguageText, CutTrailingBlanks(ReplaceAllText(text, br, brClosed)), kSet);
  });
}

void Below100Cursors(TKestralune& db) {
  ForEachCursorAnimation(db, [](const TKesObjRef& cursor, TKesObjRef& animation) {
    animation.SetPoint(AnimationCenter, cursor.GetPoint(CursorHotspot), kSet);
    animation.SetInt(AnimationNumberOfLoops, 0, kSet);
  });
}

// Commands 31 and 97 become 31 with parameter 0, and 47 and 96 become 47 with third parameter 0.
// Below105 later adds the variants with 1, so running this step after it would reset them.
void Below102(TKestralune& db) {
  ForEachCommand(db, [](TKesObjRef& part, int32_t command) {
    if (command == 31 || command == 97) {
      Renumber(part, 31, 0);
    } else if (command == 47 || command == 96) {
      part.SetInt(ActionPartCommand, 47, kSet);
      part.SetInt(ActionPartAltInt2, 0, kSet);
    }
  });
}

// Only actions that belong to items change their type; the same numbers on other objects keep
// their meaning.
void Below103(TKestralune& db) {
  ForEach(db, table::Objects, [](TKesObjRef& object) {
    if (!object.GetBool(ObjectIsItem)) return;
    TKesObjRefList actions;
    object.GetLinks(ObjectActions, actions, false);
    for (TKesObjRef& action : actions) {
      const int32_t type = action.GetInt(ActionExecutionType);
      if (type == 6) action.SetInt(ActionExecutionType, 17, kSet);
      if (type == 3) action.SetInt(ActionExecutionType, 20, kSet);
    }
  });
}

void Below104(TKestralune& db) {
  ForEach(db, table::DialogParts, [](TKesObjRef& dialogPart) {
    TKesObjRef action = dialogPart.GetLink(DialogPartAction);
    if (action.IsNull()) return;
    action.SetName(dialogPart.GetName());
    action.SetInt(ActionExecutionType, 5, kSet);
    // Moving the ownership keeps the action object and its id. If the old field does not own the
    // action, a plain link is set in the new field before the old one is cleared.
    if (!MoveOwnedChild(dialogPart, DialogPartAction, DialogPartLinkedAction, action)) {
      dialogPart.SetLink(DialogPartLinkedAction, action, false);
      dialogPart.ClearLink(DialogPartAction, false);
    }
  });
}

// The results are input for Below106. Command 118 with first parameter 5 becomes 19 with (5, 1)
// here, and Below106 shifts that to 19 with (0, 5, 1).
void Below105(TKestralune& db) {
  ForEachCommand(db, [](TKesObjRef& part, int32_t command) {
    switch (command) {
      case 119:
        Renumber(part, 31, 1);
        break;
      case 120:
        part.SetInt(ActionPartCommand, 47, kSet);
        part.SetInt(ActionPartAltInt2, 1, kSet);
        break;
      case 118:
        part.SetInt(ActionPartCommand, 19, kSet);
        part.SetInt(ActionPartAltInt, 1, kSet);
        break;
      case 104:
        part.SetInt(ActionPartCommand, 30, kSet);
        break;
      case 41:
      case 42:
        Renumber(part, 141, command == 41 ? 1 : 0);
        break;
      case 43:
      case 44:
        Renumber(part, 142, command == 43 ? 1 : 0);
        break;
      default:
        break;
    }
  });
}

// Merges pairs and triples of commands into one command whose first parameter tells them apart.
// Command 74 with (5, 7) becomes 147 with (0, 5, 7), while 35 with first parameter 4 becomes 146
// with (1, 4) and an untouched third parameter.
void Below106(TKestralune& db) {
  // Shift: the old first and second parameter move one place on, behind the
  // new first parameter.
  enum Further { kNone, kShift, kFirstToSecond, kClearBoth };
  struct Row {
    int32_t from, to, p1;
    Further further;
  };
  static constexpr Row kRows[] = {
      {108, 143, 0, kShift},        {109, 143, 1, kShift}, {67, 144, 0, kNone},          {68, 144, 1, kNone},
      {64, 145, 1, kShift},         {65, 145, 0, kShift},  {35, 146, 1, kFirstToSecond}, {36, 146, 0, kFirstToSecond},
      {74, 147, 0, kShift},         {75, 147, 1, kShift},  {76, 147, 2, kShift},         {15, 148, 0, kNone},
      {93, 148, 1, kNone},          {128, 149, 0, kNone},  {129, 149, 1, kNone},         {17, 150, 0, kFirstToSecond},
      {18, 150, 1, kFirstToSecond}, {62, 151, 0, kNone},   {63, 151, 1, kNone},          {23, 23, 0, kNone},
      {101, 23, 1, kNone},          {19, 19, 0, kShift},   {20, 19, 1, kClearBoth},      {21, 19, 1, kClearBoth},
  };
  ForEachCommand(db, [](TKesObjRef& part, int32_t command) {
    const int32_t p1 = part.GetInt(ActionPartInt);
    const int32_t p2 = part.GetInt(ActionPartAltInt);
    if (command == 71 || command == 102) {
      part.SetInt(ActionPartCommand, 71, kSet);
      part.SetInt(ActionPartAltInt2, command == 102 ? 1 : 0, kSet);
      return;
    }
    // The flag is inverted, which includes the parts Below105 has just made: old command 41 became
    // 141 with 1 and ends as 141 with 0.
    if (command == 141 || command == 142) {
      part.SetInt(ActionPartInt, p1 == 0 ? 1 : 0, kSet);
      return;
    }
    // The first matching row ends the search. Some rows lead to a number that is itself a source,
    // such as 20 to 19, so a part must be rewritten once and not matched again by its new number.
    for (const Row& row : kRows) {
      if (row.from != command) continue;
      Renumber(part, row.to, row.p1);
      if (row.further == kShift || row.further == kFirstToSecond) part.SetInt(ActionPartAltInt, p1, kSet);
      if (row.further == kShift) part.SetInt(ActionPartAltInt2, p2, kSet);
      if (row.further == kClearBoth) {
        part.SetInt(ActionPartAltInt, 0, kSet);
        part.SetInt(ActionPartAltInt2, 0, kSet);
      }
      return;
    }
  });
}

// The game takes over the action text font of the first character's first interface in sorted
// order. Without a first character or an interface the stored font stays; an interface without a
// font clears it.
void Below107(TKestralune& db) {
  TKesObjRef game = db.GetGameObject();
  const TKesObjRef first = game.GetLink(GameFirstCharacter);
  TKesObjRefList interfaces;
  if (!first.IsNull() && first.GetLinks(CharacterInterfaces, interfaces, true) && !interfaces.empty()) {
    const TKesObjRef font = interfaces[0].GetLink(InterfaceActionTextFont);
    if (font.IsNull())
      game.ClearLink(GameActionTextFont, false);
    else
      game.SetLink(GameActionTextFont, font, false);
  }
  // Reorders the parameters that InterfaceClassesBelow114 reads later: for 56, (0, 2) becomes (2,
  // 1), and for 112, (a, b, c) becomes (c, a, b).
  ForEachCommand(db, [](TKesObjRef& part, int32_t command) {
    const int32_t p1 = part.GetInt(ActionPartInt);
    const int32_t p2 = part.GetInt(ActionPartAltInt);
    const int32_t p3 = part.GetInt(ActionPartAltInt2);
    if (command == 56) {
      part.SetInt(ActionPartInt, p2, kSet);
      part.SetInt(ActionPartAltInt, p1 == 0 ? 1 : p1 == 1 ? 0 : p1, kSet);
    } else if (command == 112) {
      part.SetInt(ActionPartInt, p3, kSet);
      part.SetInt(ActionPartAltInt, p1, kSet);
      part.SetInt(ActionPartAltInt2, p2, kSet);
    }
  });
  ForEachCursorAnimation(
      db, [](const TKesObjRef&, TKesObjRef& animation) { animation.SetBool(AnimationUseIndividualPause, true, kSet); });
}

// Dialog parts are named first, because a dialog below a dialog part then takes over that new
// name.
void Below108(TKestralune& db) {
  ForEach(db, table::DialogParts,
          [](TKesObjRef& dialogPart) { dialogPart.SetName(TDialogPartRef(dialogPart).GetLabel()); });
  ForEach(db, table::Dialogs, [](TKesObjRef& dialog) {
    const TKesObjRef parent = dialog.GetParent();
    if (TableOf(parent) == table::DialogParts) dialog.SetName(parent.GetName());
  });
}

// Swaps the first two parameters of four commands, among them the 59 that Below100Commands makes
// of 11, and inverts the flag of 139 and 140, where any value but 0 becomes 0.
void Below109(TKestralune& db) {
  ForEachCommand(db, [](TKesObjRef& part, int32_t command) {
    const int32_t p1 = part.GetInt(ActionPartInt);
    if (IsOneOf(command, {24, 59, 72, 77})) {
      part.SetInt(ActionPartInt, part.GetInt(ActionPartAltInt), kSet);
      part.SetInt(ActionPartAltInt, p1, kSet);
    } else if (command == 139 || command == 140) {
      part.SetInt(ActionPartInt, p1 == 0 ? 1 : 0, kSet);
    }
  });
}

// Standing animations are made first, but the second walk passes them by, since their parent is an
// outfit and not a scene object or button.
void Below111(TKestralune& db) {
  ForEach(db, table::Outfits, [&](TKesObjRef& outfit) { AddStandingAnimations(db, outfit); });
  ForEach(db, table::Animations, [&](TKesObjRef& animation) {
    TPoint offset;
    if (NeedsPositionPart(animation, offset)) AddPositionPart(db, animation, offset);
  });
  TKesObjRef game = db.GetGameObject();
  if (!IsOneOf(game.GetInt(GameDrawActionText), {0, 1, 2})) game.SetInt(GameDrawActionText, 0, kSet);
}

// Folds two flags into one number. When both are set, random order wins with 2; the opposite
// direction alone gives 1.
void Below112(TKestralune& db) {
  ForEach(db, table::Animations, [](TKesObjRef& animation) {
    const int32_t replay = animation.GetBool(AnimationRandomOrder)         ? 2
                           : animation.GetBool(AnimationOppositeDirection) ? 1
                                                                           : 0;
    animation.SetInt(AnimationReplay, replay, kSet);
  });
}

// Only animations of outfits and cursors keep their centre, which Below100Cursors and Below111 may
// have filled. An animation without a parent is reset too.
void Below113(TKestralune& db) {
  ForEach(db, table::Animations, [](TKesObjRef& animation) {
    const int32_t parentTable = TableOf(animation.GetParent());
    if (parentTable != table::Outfits && parentTable != table::Cursors)
      animation.SetPoint(AnimationCenter, TPoint{0, 0}, kSet);
  });
}

}  // namespace schema::upgrade
