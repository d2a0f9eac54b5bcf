// The text, dialog, animation, interface and display commands.
#include <algorithm>

#include "foundation/log.h"
#include "objectmodel/object_path.h"
#include "runtime/actions/action_animations.h"
#include "runtime/actions/action_commands.h"
#include "runtime/actions/action_part_fields.h"
#include "runtime/actions/game_services.h"
#include "runtime/animations/running_animations.h"
#include "runtime/characters/character.h"
#include "scene/interfaces/button.h"
#include "scene/scenes/scene.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/typed_handles.h"

namespace id = schema::id;
namespace tb = schema::table;
using namespace partfields;

namespace {

// Handlers that let an action part run dialogs and texts, play and place animations, switch
// interfaces and the cursor, and start fades, quakes and tweens. RegisterTextCommands enters them
// in the command table by number. Most finish in one call, by writing a field of an object or by
// asking the game control, whose refusal is logged. Texts and animations that are waited for set
// run.wait and a started mark, so that later calls just poll them; a skip ends such a wait.
TActionGameServices& Game() { return GetActionGameServices(); }

// Writes an error line and changes nothing in the run, so the action goes on with its next part
// after a refusal.
void NotExecuted(const TActionPartRun& run, const char* partName) {
  KES_LOG(kLogError,
          "'%s' action part of action '%s' (data id: %d) was not executed because the game control cannot do it",
          partName, ActionName(run), ActionId(run));
}

// Gives -1 for an empty handle, which matches no table, so callers can compare the result without
// testing for empty first.
int32_t TableOf(const TKesObjRef& object) { return object.IsEmpty() ? -1 : object.GetId().GetTableIndex(); }

// A duration of 0 or less would divide by zero in the tween.
int32_t TweenDuration(int32_t ms) { return ms <= 0 ? 1 : ms; }

// ---- dialogs and texts ---------------------------------------------------------

void StartDialog(TActionPartRun& run) {
  // Once EndDialog has set this mark on the run, a start is ignored, so a part that follows the
  // end of a dialog cannot open one again.
  if (run.dialogEnded) return;
  if (!Game().StartDialog(Link(run))) NotExecuted(run, "Start dialog");
}

void EndDialog(TActionPartRun& run) {
  // Set before the call and kept even when the game control refuses, since StartDialog goes by the
  // mark and not by the outcome.
  run.dialogEnded = true;
  if (!Game().EndDialog()) NotExecuted(run, "End dialog");
}

// What the two text commands hand to ShowTextPart. They fill it by position in braces, so the
// order of the members must match both callers. The part name serves the error line alone.
struct TTextShow {
  const char* partName;
  bool background;
  TKesObjRef speaker;
  TPoint position;
  int32_t alignment;
  TKesObjRef font;
};

// Handles a background text in one call and a foreground text over several: show it, mark the part
// as started, then wait until the text is gone.
void ShowTextPart(TActionPartRun& run, const TTextShow& show) {
  TActionGameServices& game = Game();
  const TKesObjRef text = Link(run);
  if (show.background) {
    // A skipped background text is not shown at all; otherwise it would linger after the cutscene
    // has ended.
    if (run.skip) return;
    if (!game.AddBackgroundText(text, show.speaker, show.position, show.alignment, show.font))
      NotExecuted(run, show.partName);
    return;
  }
  if (run.skip) {
    // A text that this part already put on screen has to be taken away on a skip, because no later
    // call would see it end. One not yet shown is simply left out.
    if (Started(run)) {
      game.RemoveText(text);
      SetStarted(run, false);
    }
    return;
  }
  // The mark is set only after the text was accepted. A refused text leaves the part unmarked, so
  // nothing waits for a text that never appeared.
  if (!Started(run)) {
    if (!game.ShowText(text, show.speaker, show.position, show.alignment, show.font)) {
      NotExecuted(run, show.partName);
      return;
    }
    SetStarted(run, true);
  }
  // Also asked in the call that showed the text, so one that is already gone by then does not cost
  // the action a pass.
  if (game.IsTextShown(text)) {
    run.wait = true;
    return;
  }
  // Lets the part show its text anew the next time the action runs.
  SetStarted(run, false);
}

void DisplayText(TActionPartRun& run) {
  // The empty link is tested here because GetRuntimeCharacter would answer it with the current
  // character. A part without a speaker must stay without one.
  const TKesObjRef speaker =
      AltLink(run).IsEmpty() ? TKesObjRef() : Game().GetRuntimeCharacter(AltLink(run));
  ShowTextPart(run, {"Display text", Int(run) != 0, speaker, TPoint(0, 0),
                     GameObject(run).GetInt(id::GameTextAlignment), TKesObjRef()});
}

void DisplayNarrationText(TActionPartRun& run) {
  // Int and AltInt are the position here, so the background switch moves to AltInt2. In
  // DisplayText it is Int.
  ShowTextPart(run, {"Display narration text", AltInt2(run) != 0, TKesObjRef(), TPoint(Int(run), AltInt(run)),
                     GameObject(run).GetInt(id::GameSpeakerTextAlignment), AltLink(run)});
}

void SkipText(TActionPartRun& run) {
  if (!Game().SkipText()) NotExecuted(run, "Skip text");
}

void DisplayObjectText(TActionPartRun& run) {
  TKesObjRef font;
  const TString reference = run.part.GetStr(id::ActionPartString);
  TKestralune* database = run.action.Action().GetOwner();
  // A font named in the part's string comes first. If there is no string or it does not resolve,
  // the game's object font is used.
  if (database && !reference.empty()) ResolveObjectReference(*database, reference, font, false);
  if (font.IsEmpty()) font = GameObject(run).GetLink(id::GameObjectFont);
  int32_t alignment = 0;
  // The part's numbering differs from the one handed on: 0 stays 0, but 1 becomes 2 and 2 becomes
  // 1. Any other number is reported and keeps the 0 set above.
  switch (AltInt2(run)) {
    case 0: alignment = 0; break;
    case 1: alignment = 2; break;
    case 2: alignment = 1; break;
    default:
      KES_LOG(kLogWarning, "Invalid alignment for text in 'Display object text' action part of action '%s' (data id: %d).",
              run.action.Action().GetQualifiedName(3), ActionId(run));
      break;
  }
  // Only a warning: the text is still added below with the empty font, so HideObjectText has
  // something to remove.
  if (font.IsEmpty())
    KES_LOG(kLogWarning,
            "No object font set. The text in 'Display object text' action part of action '%s' (data id: %d) will not "
            "be visible.",
            run.action.Action().GetQualifiedName(3), ActionId(run));
  if (!Game().AddObjectText(Link(run), AltLink(run), TPoint(Int(run), AltInt(run)), alignment, font))
    NotExecuted(run, "Display object text");
}

void HideObjectText(TActionPartRun& run) {
  if (!Game().RemoveObjectText(Link(run))) NotExecuted(run, "Hide object text");
}

void WaitForCharacterTalking(TActionPartRun& run) {
  if (run.skip) return;
  const TKesObjRef character = Game().GetRuntimeCharacter(Link(run));
  // Polls without a started mark, since the part begins nothing itself. An empty link asks about
  // the current character, and with no character at all there is no wait.
  run.wait = !character.IsEmpty() && Game().IsCharacterTalking(character);
}

void SetTextOutput(TActionPartRun& run) {
  // Numbers outside 0 to 2 are dropped without a log line, and the former setting stays.
  if (Int(run) >= 0 && Int(run) <= 2) GameObject(run).SetInt(id::GameTextOutput, Int(run), kSetNotifyIfChanged);
}

void SetTextSpeed(TActionPartRun& run) {
  // A value object in Link wins over the number in the part, so the speed can come from a game
  // variable.
  const int32_t speed = Link(run).IsEmpty() ? Int(run) : Link(run).GetInt(id::ValueInt);
  GameObject(run).SetInt(id::GameTextSpeed, speed, kSetNotifyIfChanged);
}

void ChangeLanguage(TActionPartRun& run) { GameObject(run).SetLink(id::GameStandardLanguage, Link(run), true); }

// ---- animations ---------------------------------------------------------------------

void ShowHideAnimation(TActionPartRun& run) {
  const TKesObjRef target = Link(run);
  if (Int(run) != 0) {
    // The target may be an animation or a character, and the table of the handle tells which.
    // Handles of other tables, and empty ones, are ignored.
    if (TableOf(target) == tb::Animations) {
      HideAnimationOrCharacterAnimation(target);
    } else if (TableOf(target) == tb::Characters) {
      TGCharacter* character = FindRuntimeCharacter(Game().GetRuntimeCharacter(target));
      // Stops the animation only if the character is playing one of its character animations, so
      // that its walking or standing is left alone.
      if (character && character->IsPlayingCharacterAnimation()) character->StopCurrentAnimation(0);
    }
    return;
  }
  // A skipped part starts nothing and gives up its wait. The mark must be cleared, or the next run
  // would poll without having started the animation.
  if (run.skip) return SetStarted(run, false);
  const bool waitForEnd = AltInt2(run) != 0;
  // Without a wait the animation is started on every call and the mark is not used. With one it is
  // started once, and the check below decides how long the action is held.
  if (!waitForEnd || !Started(run)) {
    StartAnimation(target, AltInt(run) == 1);
    if (!waitForEnd) return;
    SetStarted(run, true);
  }
  if (IsAnimationOrCharacterPlaying(target)) {
    run.wait = true;
    return;
  }
  SetStarted(run, false);
}

void WaitForAnimation(TActionPartRun& run) {
  if (run.skip) return;
  // Accepts an animation or a character, as ShowHideAnimation does, and waits no matter who
  // started it.
  run.wait = IsAnimationOrCharacterPlaying(Link(run));
}

// Finds the object in the ActiveAnimations table that belongs to an animation. The frame and
// position commands write there, so the animation's own data keeps its values. Without a database
// or an animation the result is empty.
TKesObjRef ActiveAnimationOf(const TActionPartRun& run, const TKesObjRef& animation) {
  TKestralune* database = run.action.Action().GetOwner();
  if (!database || animation.IsEmpty()) return TKesObjRef();
  return database->GetActiveObject(tb::ActiveAnimations, animation);
}

void SetAnimationFirstFrame(TActionPartRun& run) {
  ActiveAnimationOf(run, Link(run)).SetInt(id::AnimationFirstFrame, Int(run), kSetNotifyIfChanged);
}

void SetAnimationLastFrame(TActionPartRun& run) {
  ActiveAnimationOf(run, Link(run)).SetInt(id::AnimationLastFrame, Int(run), kSetNotifyIfChanged);
}

void PreloadUnloadAnimation(TActionPartRun& run) {
  // Unloading is done during a skip too, but preloading is left out, as it would hold up the skip.
  if (Int(run) != 0) {
    UnloadAnimation(Link(run));
  } else if (!run.skip) {
    PreloadAnimation(Link(run));
  }
}

void SetAnimationPosition(TActionPartRun& run) {
  TKesObjRef animation = Link(run);
  if (animation.IsEmpty()) {
    // A frame's action moves the animation of its frame.
    const TKesObjRef owner = run.action.Action().GetParent();
    if (TableOf(owner) == tb::AnimationFrames) animation = owner.GetParent();
  }
  TKesObjRef active = ActiveAnimationOf(run, animation);
  if (active.IsEmpty()) return;
  TPoint position = active.GetPoint(id::AnimationCurrentPosition);
  const uint32_t dx = static_cast<uint32_t>(Int(run));
  const uint32_t dy = static_cast<uint32_t>(AltInt(run));
  // With the position at (100, 50) and operands 30 and -20, mode 0 gives (30, -20), mode 1 adds
  // and gives (130, 30), and mode 2 subtracts and gives (70, 70). An unknown mode writes back the
  // position it read, which changes nothing.
  switch (AltInt2(run)) {
    case 0: position = TPoint(Int(run), AltInt(run)); break;
    case 1:
      // Unsigned arithmetic makes an overflow wrap; with signed numbers it would be undefined.
      position = TPoint(static_cast<int32_t>(static_cast<uint32_t>(position.x) + dx),
                        static_cast<int32_t>(static_cast<uint32_t>(position.y) + dy));
      break;
    case 2:
      position = TPoint(static_cast<int32_t>(static_cast<uint32_t>(position.x) - dx),
                        static_cast<int32_t>(static_cast<uint32_t>(position.y) - dy));
      break;
    default: break;
  }
  active.SetPoint(id::AnimationCurrentPosition, position, kSetNotifyIfChanged);
}

// ---- interfaces, commands, cursor ---------------------------------------------------------

const char* ClassName(const TKesObjRef& interfaceClass) {
  // The result goes straight into a log line with %s, hence a fixed word for a part that names no
  // class.
  return interfaceClass.IsEmpty() ? "Empty" : NameOf(interfaceClass);
}

// Returns the interfaces of the current character and hands the character back through the
// reference, for log lines and for writing the list. The list is the caller's own, so changing the
// links later does not disturb a loop over it.
TKesObjRefList CurrentCharacterInterfaces(TKesObjRef& character) {
  character = Game().GetRuntimeCharacter(TKesObjRef());
  TKesObjRefList interfaces;
  character.GetLinks(id::CharacterInterfaces, interfaces, false);
  return interfaces;
}

void ShowHideInterface(TActionPartRun& run) {
  const TKesObjRef interfaceClass = Link(run);
  TKesObjRef character;
  bool found = false;
  for (TKesObjRef interface : CurrentCharacterInterfaces(character)) {
    // No early exit follows a match, so every interface of the class is changed if the character
    // has several.
    if (!interface.GetLink(id::InterfaceInterfaceClass).Equals(interfaceClass)) continue;
    found = true;
    const bool visible = interface.GetBool(id::InterfaceVisible);
    switch (Int(run)) {
      case 0: interface.SetBool(id::InterfaceVisible, true, kSetNotifyIfChanged); break;
      case 1: interface.SetBool(id::InterfaceVisible, false, kSetNotifyIfChanged); break;
      // The toggle starts from the value read for this very interface, so two of the same class in
      // different states swap them rather than become equal.
      case 2: interface.SetBool(id::InterfaceVisible, !visible, kSetNotifyIfChanged); break;
      default: break;
    }
  }
  if (!found)
    KES_LOG(kLogMax,
            "Could not find interface with class '%s' for action part SHOW_HIDE_INTERFACE in action '%s' (data id: "
            "%d). Current character is '%s' (id: %d).",
            ClassName(interfaceClass), ActionName(run), ActionId(run), NameOf(character), DataId(character));
}

// Replaces the current character's interfaces of one class: the list is rebuilt without them, the
// new interface is appended, and the whole list is written back in one step.
void SetInterfaceOfClass(TActionPartRun& run) {
  const TKesObjRef replacement = Link(run);
  const TKesObjRef interfaceClass = replacement.GetLink(id::InterfaceInterfaceClass);
  TKesObjRef character;
  TKesObjRefList kept;
  bool remembered = false;
  int32_t scroll = 0;
  for (const TKesObjRef& interface : CurrentCharacterInterfaces(character)) {
    if (interface.GetLink(id::InterfaceInterfaceClass).Equals(interfaceClass)) {
      // The scroll position of the interface that drops out is kept for its successor, so the item
      // list does not jump. If several drop out, the last one counts.
      remembered = true;
      scroll = interface.GetInt(id::InterfaceItemsScrollPosition);
      continue;
    }
    kept.PushBack(interface, false);
  }
  if (!replacement.IsEmpty()) {
    // A second handle is needed because setting a field takes one that is not const.
    TKesObjRef added = replacement;
    // Done before the list is written, so that the interface already has its scroll position when
    // it joins the character.
    if (remembered && scroll >= 0) added.SetInt(id::InterfaceItemsScrollPosition, scroll, kSetNotifyIfChanged);
    kept.PushBack(added, false);
  }
  character.SetLinks(id::CharacterInterfaces, kept, true);
}

void FadeInterface(TActionPartRun& run) {
  const TKesObjRef interfaceClass = Link(run);
  TKesObjRefList interfaces;
  // Takes the interfaces the game control has active, not the link list of the character that
  // ShowHideInterface goes through.
  if (!Game().GetActiveInterfaces(interfaces)) return NotExecuted(run, "Fade interface");
  bool found = false;
  for (TKesObjRef interface : interfaces) {
    if (!interface.GetLink(id::InterfaceInterfaceClass).Equals(interfaceClass)) continue;
    found = true;
    // The duration goes in silently, and the target visibility then sends the notice, so that a
    // listener finds both values in place.
    interface.SetInt(id::InterfaceTimeToDestVisibility, AltInt(run), kSetSilent);
    interface.SetInt(id::InterfaceDestVisibility, Int(run), kSetNotifyIfChanged);
  }
  if (!found)
    KES_LOG(kLogMax,
            "Could not find interface with class '%s' for action part FADE_INTERFACE in action '%s' (data id: %d). ",
            ClassName(interfaceClass), ActionName(run), ActionId(run));
}

void SetCommand(TActionPartRun& run) {
  TKesObjRef game = GameObject(run);
  if (Int(run) == 0) {
    game.SetLink(id::GameActiveCommand, Link(run), true);
    return;
  }
  // The other modes work on the interface that owns the active command. If there is no such
  // command, there is no interface to act on and the part ends.
  TKesObjRef interface = game.GetLink(id::GameActiveCommand).GetParent();
  if (interface.IsEmpty()) return;
  // 1 goes back to the interface's standard command and 2 steps to the next one. Other numbers
  // have no effect.
  if (Int(run) == 1) {
    interface.SetLink(id::InterfaceActiveCommand, interface.GetLink(id::InterfaceStandardCommand), true);
  } else if (Int(run) == 2) {
    TInterfaceRef(interface).SelectNextCommand();
  }
}

void SetCursor(TActionPartRun& run) {
  TActionGameServices& game = Game();
  TKesObjRef cursor = Link(run);
  if (cursor.IsEmpty()) {
    const TKesObjRef shown = game.GetShownScene();
    // With no cursor named, a menu scene supplies its own, and elsewhere the active command does.
    // If that is empty as well, the present cursor stays.
    if (shown.GetBool(id::SceneIsMenu)) {
      cursor = shown.GetLink(id::SceneCursor);
    } else {
      // The active command stands for its own cursor.
      cursor = GameObject(run).GetLink(id::GameActiveCommand);
    }
    if (cursor.IsEmpty()) return;
  }
  if (!game.SetCursor(cursor)) NotExecuted(run, "Set cursor");
}

void SetUsedItem(TActionPartRun& run) {
  TKesObjRef game = GameObject(run);
  const TKesObjRef item = Link(run);
  game.SetLink(id::GameUsedItem, item, true);
  // The item counts as picked only when the part asks for it with 1 and there is an item, so an
  // empty handle never leaves the picked flag on.
  game.SetBool(id::GameUsedItemPicked, Int(run) == 1 && !item.IsEmpty(), kSetNotifyIfChanged);
  // The fields above are written first and stay written if the game control refuses. With any
  // number but 1 the held item is dropped, although the used-item link still names the new one.
  const bool done = Int(run) == 1 ? Game().SetHeldItem(item) : Game().DropItem();
  if (!done) NotExecuted(run, "Set used item");
}

void SaveObjectUnderCursor(TActionPartRun& run) {
  TActionGameServices& game = Game();
  // A refusal is logged but does not end the part: the object the game control reports now is
  // stored in the game object in either case.
  if (!game.SaveInteractionObject()) NotExecuted(run, "Save object under cursor");
  const TKesObjRef object = game.GetInteractionObject();
  TKesObjRef gameObject = GameObject(run);
  // Having nothing under the cursor clears the link, so an object from an earlier save does not
  // remain there.
  if (object.IsEmpty()) {
    gameObject.ClearLink(id::GameSavedObject, true);
  } else {
    gameObject.SetLink(id::GameSavedObject, object, true);
  }
}

void RestoreObjectUnderCursor(TActionPartRun& run) {
  if (!Game().RestoreInteractionObject()) NotExecuted(run, "Restore object under cursor");
}

// Empties the link on the game object and makes no call to the game control, unlike the save and
// restore commands.
void ClearSavedObject(TActionPartRun& run) { GameObject(run).ClearLink(id::GameSavedObject, true); }

void SetButtonSelected(TActionPartRun& run) {
  const TKesObjRef button = Link(run);
  // The selection is held by the runtime button, not by a field, so a button without an entity has
  // nothing to change.
  const TEntity entity = Game().GetEntityOfObject(button);
  if (entity == kNoEntity) return;
  // The active command of an interface stays selected.
  if (Int(run) == 0 && button.Equals(button.GetParent().GetLink(id::InterfaceActiveCommand))) return;
  TEntityWorld& world = GetEntityWorld();
  // The entity must be alive before its component is read. The component is itself a pointer to
  // the button, hence the double indirection.
  if (!world.IsAlive(entity)) return;
  if (TButton** runtime = world.TryGet<TButton*>(entity)) (*runtime)->SetSelected(Int(run) != 0);
}

void HideCursor(TActionPartRun& run) {
  // Only 1 hides; every other number shows the cursor again.
  GameObject(run).SetBool(id::GameHideCursor, Int(run) == 1, kSetNotifyIfChanged);
}

void HideInterfaces(TActionPartRun& run) {
  GameObject(run).SetBool(id::GameHideInterfaces, Int(run) == 1, kSetNotifyIfChanged);
}

// ---- fades, quake, tweens -------------------------------------------------------------------

void SetFadeEffect(TActionPartRun& run) {
  TKesObjRef game = GameObject(run);
  game.SetInt(id::GameFadeEffect, Int(run), kSetNotifyIfChanged);
  game.SetInt(id::GameFadeDelay, AltInt(run), kSetNotifyIfChanged);
}

void FadeObject(TActionPartRun& run) {
  TKesObjRef object = Link(run);
  if (object.IsEmpty()) return;
  // As with other fades, a value object replaces the fixed number. The time is written silently
  // before the target, whose notice then finds it in place.
  const int32_t value = AltLink(run).IsEmpty() ? Int(run) : AltLink(run).GetInt(id::ValueInt);
  object.SetInt(id::ObjectTimeToDestVisibility, AltInt(run), kSetSilent);
  object.SetInt(id::ObjectDestVisibility, value, kSetNotifyIfChanged);
}

void Earthquake(TActionPartRun& run) {
  TKesObjRef game = GameObject(run);
  // Any number but 0 stops the quake, and force and speed are then not looked at.
  if (Int(run) != 0) {
    game.SetBool(id::GameQuake, false, kSetNotify);
    return;
  }
  // A force below 1 starts nothing, and it does not stop a quake that is already running either.
  if (AltInt(run) < 1) return;
  // Force and speed are stored without a notice. The switch after them notifies even if it was
  // already on, so a second quake part can bring new values into a running quake.
  game.SetInt(id::GameQuakeForce, AltInt(run), kSetSilent);
  game.SetInt(id::GameQuakeSpeed, AltInt2(run), kSetSilent);
  game.SetBool(id::GameQuake, true, kSetNotify);
}

// Keeps the low 32 bits of a sum made in 64 bits, so 2147483647 + 1 becomes -2147483648 instead of
// an undefined overflow.
int32_t Wrapped(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// Both moves tween ObjectOffset from its present value and leave ObjectPosition as it is. They
// differ in how the end offset is found.
void MoveObject(TActionPartRun& run, bool to) {
  const TKesObjRef object = Link(run);
  if (object.IsEmpty()) return;
  const TPoint offset = object.GetPoint(id::ObjectOffset);
  TPoint end;
  if (to) {
    const TPoint position = object.GetPoint(id::ObjectPosition);
    // The end is the offset that brings position plus offset to the target: for an object at (200,
    // 100) and a target of (500, 80) it is (300, -20).
    end = TPoint(Wrapped(static_cast<int64_t>(Int(run)) - position.x),
                 Wrapped(static_cast<int64_t>(AltInt(run)) - position.y));
  } else {
    // A relative move adds to the present offset, so moves build on one another: (10, 0) moved by
    // (50, 5) ends at (60, 5).
    end = TPoint(Wrapped(static_cast<int64_t>(offset.x) + Int(run)), Wrapped(static_cast<int64_t>(offset.y) + AltInt(run)));
  }
  if (!Game().AddPointFieldTween(object, id::ObjectOffset, offset, end, TweenDuration(AltInt2(run))))
    NotExecuted(run, to ? "Move object to" : "Move object by");
}

void MoveObjectBy(TActionPartRun& run) { MoveObject(run, false); }
void MoveObjectTo(TActionPartRun& run) { MoveObject(run, true); }

void FadeOverlay(TActionPartRun& run) {
  TKesObjRef game = GameObject(run);
  // Starts from the visibility the overlay has now, so a fade that begins in the middle of another
  // does not jump. Int is the duration and AltInt the target, the reverse of FadeObject.
  Game().AddFieldTween(game, id::GameOverlayVisibility, game.GetInt(id::GameOverlayVisibility), AltInt(run),
                       TweenDuration(Int(run)));
  // The colour is not tweened: it changes at once, while the visibility is still on its way.
  game.SetInt(id::GameOverlayColor, AltInt2(run), kSetNotifyIfChanged);
}

// Pairs a command number with the function that carries it out.
struct TCommandEntry {
  int32_t id;
  TActionCommandHandler handler;
};

// Each number stands here once. The table takes one handler per number, so a number added here
// must not be used by another registration, or the later one would replace it.
constexpr TCommandEntry kTextCommands[] = {
    {13, StartDialog},
    {14, EndDialog},
    {19, ShowHideAnimation},
    {22, WaitForAnimation},
    {23, DisplayText},
    {45, SetCommand},
    {53, ChangeLanguage},
    {56, ShowHideInterface},
    {71, DisplayNarrationText},
    {90, SetInterfaceOfClass},
    {94, SetCursor},
    {99, SaveObjectUnderCursor},
    {100, RestoreObjectUnderCursor},
    {105, SetButtonSelected},
    {106, ClearSavedObject},
    {107, SkipText},
    {110, SetFadeEffect},
    {111, FadeObject},
    {112, FadeInterface},
    {117, SetUsedItem},
    {131, SetTextOutput},
    {134, SetAnimationFirstFrame},
    {135, SetAnimationLastFrame},
    {136, SetTextSpeed},
    {141, HideCursor},
    {142, HideInterfaces},
    {143, Earthquake},
    {149, PreloadUnloadAnimation},
    {152, SetAnimationPosition},
    {155, DisplayObjectText},
    {156, HideObjectText},
    {157, WaitForCharacterTalking},
    {158, MoveObjectBy},
    {159, MoveObjectTo},
    {162, FadeOverlay},
};

}  // namespace

// Writes its own slots and no others, and passes over numbers that do not fit the size given in
// count. The table must already exist, as nothing is allocated here.
void RegisterTextCommands(TActionCommandHandler* table, int32_t count) {
  for (const TCommandEntry& entry : kTextCommands) {
    if (entry.id < count) table[entry.id] = entry.handler;
  }
}
