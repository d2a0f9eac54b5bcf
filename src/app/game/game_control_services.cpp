// The services that the runtime, scene and effects libraries declare for
// their calls upward, answered by the game control, and the runtime's own
// answers to the scenes.
#include <SDL.h>

#include <string>
#include <vector>

#include "app/game/game_control.h"
#include "app/savegames/savegame.h"
#include "app/screen/cursor_control.h"
#include "app/shell/game_controller.h"
#include "app/shell/player_state.h"
#include "audio/sound/sound_interface.h"
#include "effects/tweens/easing.h"
#include "effects/tweens/field_tween.h"
#include "foundation/io/standard_paths.h"
#include "foundation/log.h"
#include "foundation/text/text_convert.h"
#include "lua/modules/script_game_services.h"
#include "runtime/actions/game_services.h"
#include "runtime/actions/running_actions.h"
#include "runtime/animations/running_animations.h"
#include "runtime/characters/character.h"
#include "runtime/characters/character_services.h"
#include "runtime/interaction/interaction_state.h"
#include "runtime/runtime_sound.h"
#include "runtime/scene_runtime_services.h"
#include "runtime/texts/text_presentation.h"
#include "scene/interfaces/interface.h"
#include "scene/scenes/scene.h"
#include "scene/scenes/scene_game_services.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"

using namespace schema::id;

namespace {

// Upcasts a runtime character to the reference of its data object. A null character gives the
// shared empty reference, so callers can pass on a failed lookup without testing it. The static
// object is needed because the function returns by reference and a local one would be gone on
// return.
const TKesObjRef& HandleOf(const TGCharacter* character) {
  static const TKesObjRef none;
  return character ? static_cast<const TKesObjRef&>(*character) : none;
}

// One object answers two interfaces, the actions' and the characters', so it is registered twice
// in InstallGameControlServices, and both registrations must be cleared before it is destroyed.
// Where the two interfaces share a name, as with ShowText, the parameter lists keep the overloads
// apart.
class TInstalledGameServices final : public TActionGameServices, public TCharacterServices {
 public:
  explicit TInstalledGameServices(TGameControl& control) : control_(control) {}

  // ---- actions: game control
  TKesObjRef GetCurrentCharacter() override { return HandleOf(control_.GetCurrentCharacter()); }
  // Returns the data object of the shown scene, or an empty reference while none is shown.
  // GetShownRuntimeScene below hands out the runtime scene itself, which can be null.
  TKesObjRef GetShownScene() override {
    if (TGScene* scene = control_.GetScene()) return scene->GetScene();
    return TKesObjRef();
  }
  TKesObjRef GetRuntimeCharacter(const TKesObjRef& character) override {
    return HandleOf(control_.GetCharacter(character));
  }
  void SetCurrentCharacter(const TKesObjRef& character, int32_t mode, const TKesObjRef& scene) override {
    control_.SetCurrentCharacter(character, mode, scene);
  }
  void JumpCharactersToDestination() override {
    for (TGCharacter* character : control_.GetCharacters()) character->JumpToDestination();
  }
  // A skipped cutscene: the jump to the point ends the scroll toward it.
  void ScrollToPoint(const TPoint& point) override {
    // The target is written into the game's field first, because ScrollToPoint is called without a
    // point of its own. In the other order the scroll would start before the new target is stored.
    control_.GetGameObject().SetPoint(GameScrollToPoint, point, kSetSilent);
    control_.GetScrolling().ScrollToPoint();
  }
  void ResetInteraction() override { control_.ResetInteraction(); }
  TKesObjRef GetInteractionObject() override { return control_.GetGameObject().GetLink(GameCurrentObject); }
  void RemoveText(const TKesObjRef& text) override { control_.RemoveText(text); }
  TEntity GetEntityOfObject(const TKesObjRef& object) override { return control_.GetEntityOfObject(object); }
  void AddFieldTween(const TKesObjRef& target, int32_t field, double from, double to, int32_t ms) override {
    // A plain number field has one component, so only the first tween carries values.
    // PlaceholderTween fills the second slot, which AddPointFieldTween uses for y.
    const TTween x(from, to, ms, EasingFunction(kEaseLinearInOut), false, false);
    control_.AddFieldTween({x, PlaceholderTween(), target, field});
  }
  bool SavegameExists(int32_t slot) override { return control_.SavegameExists(slot); }
  void DeleteSavegame(int32_t slot) override { control_.DeleteSavegame(slot); }
  void LoadSavegame(int32_t number) override { control_.LoadSavegame(number); }
  void SaveGame(int32_t number) override { control_.SaveGame(number); }
  // ---- actions: master control
  void RequestQuit() override { control_.RequestQuit(); }
  bool IsVideoPlaying() override { return control_.IsVideoPlaying(); }
  void PlayVideo(const TString& path, bool flag, int32_t endMode) override {
    control_.PlayVideo(path, flag, endMode);
  }
  // ---- actions: scene control
  bool IsTransitionRunning() override { return control_.GetSceneControl().IsTransitionRunning(); }
  void SetRestoreScroll(const TPoint& point) override { control_.GetSceneControl().SetRestoreScroll(point); }
  // A menu scene's savegame list moves by one page.
  void ScrollSavegames(bool backward) override {
    // With no scene shown the request is dropped.
    if (TGScene* scene = control_.GetScene()) scene->ScrollSavegames(backward);
  }

  // ---- actions: scene, text, dialog and interaction commands
  bool ChangeScene(const TKesObjRef& scene, int32_t kind, int32_t flag) override {
    // Both numbers are reduced to 0 or 1 by the comparison before the cast. A direct cast to
    // uint8_t would keep only the low byte, so a kind of 256 would turn into 0 instead of 1.
    return control_.GetSceneControl().ChangeScene(scene, static_cast<uint8_t>(kind != 0),
                                                  static_cast<uint8_t>(flag != 0));
  }
  bool ChangeSceneToObject(const TKesObjRef& character, const TKesObjRef& object, int32_t kind,
                           int32_t direction) override {
    // Only kind is reduced to 0 or 1 here; direction goes through with its full value.
    return control_.GetSceneControl().ChangeSceneToObject(character, object, static_cast<uint8_t>(kind != 0),
                                                          direction);
  }
  TGScene* GetShownRuntimeScene() override { return control_.GetScene(); }
  // The speaker is looked up as a runtime character and may come out as null, which is passed on
  // as it is. The result is true whatever the game control does with the text, so it tells the
  // action that the command was delivered, not that the text is visible. The other commands below
  // that end in a plain "return true" work the same way.
  bool ShowText(const TKesObjRef& text, const TKesObjRef& speaker, const TPoint& position, int32_t alignment,
                const TKesObjRef& font) override {
    control_.ShowText(text, control_.FindCharacterOrNull(speaker), position, alignment, font);
    return true;
  }
  bool AddBackgroundText(const TKesObjRef& text, const TKesObjRef& speaker, const TPoint& position,
                         int32_t alignment, const TKesObjRef& font) override {
    control_.AddBackgroundText(text, control_.FindCharacterOrNull(speaker), position, alignment, font);
    return true;
  }
  // Unlike ShowText and AddBackgroundText, the owner stays a data reference and no runtime
  // character is looked up, so it need not be a character.
  bool AddObjectText(const TKesObjRef& text, const TKesObjRef& owner, const TPoint& position, int32_t alignment,
                     const TKesObjRef& font) override {
    control_.AddObjectText(text, owner, position, alignment, font);
    return true;
  }
  bool RemoveObjectText(const TKesObjRef& owner) override {
    control_.RemoveObjectText(owner);
    return true;
  }
  bool SkipText() override {
    control_.SkipText();
    return true;
  }
  bool StartDialogForAction(const TKesObjRef& dialog) override {
    control_.StartDialog(dialog);
    return true;
  }
  bool EndDialogForAction() override {
    control_.EndDialog();
    return true;
  }
  bool IsTextShown(const TKesObjRef& text) override { return control_.IsTextShown(text); }
  bool AddPointFieldTween(const TKesObjRef& target, int32_t field, const TPoint& from, const TPoint& to,
                          int32_t ms) override {
    // An empty target is refused before a tween is built, and false tells the action that nothing
    // was started.
    if (target.IsEmpty()) return false;
    // Both coordinates share one duration and one easing, so they progress together and the point
    // moves along a straight line. From (0, 100) to (200, 0), x has reached 50 when y has reached
    // 75.
    const TEasingFunction linear = EasingFunction(kEaseLinearInOut);
    control_.AddFieldTween({TTween(from.x, to.x, ms, linear, false, false),
                            TTween(from.y, to.y, ms, linear, false, false), target, field});
    return true;
  }
  bool GetActiveInterfaces(TKesObjRefList& interfaces) override {
    // The list is cleared first, so the result replaces whatever the caller had in it. Null
    // entries are skipped, and with no active interface the list is empty while the result is
    // still true.
    interfaces.clear();
    for (TGInterface* interface : control_.GetActiveInterfaces())
      if (interface) interfaces.PushBack(interface->GetInterface(), false);
    return true;
  }
  bool DropUsedItemForAction() override {
    // This goes to the interaction's own DropUsedItem. The scenes' service of a similar name calls
    // TGameControl::DropUsedItem instead, which clears the used item link, the held item and the
    // picked flag.
    control_.GetInteraction().DropUsedItem();
    return true;
  }
  // ---- the cursor
  bool SetCursor(const TKesObjRef& cursor) override {
    control_.SetCursor(cursor);
    return true;
  }
  bool SetHeldItem(const TKesObjRef& item) override {
    control_.SetHeldItem(item);
    return true;
  }
  bool DropItem() override {
    control_.DropHeldItem();
    return true;
  }
  bool SaveInteractionObject() override {
    // Pairs with RestoreInteractionObject: the saved object is kept by the interaction, not here,
    // so both calls have to reach the same game control.
    control_.GetInteraction().SaveHoveredObject();
    return true;
  }
  bool RestoreInteractionObject() override {
    control_.GetInteraction().RestoreSavedObject();
    return true;
  }

  // ---- characters
  bool IsCharacterTalking(const TKesObjRef& character) override { return control_.IsCharacterTalking(character); }
  bool IsFreeOfTextAndDialog() override { return control_.IsFreeOfTextAndDialog(); }
  // A character arriving where a click sent it carries out the remembered command.
  void ExecuteDestinationCommand(const TKesObjRef& character, const TKesObjRef& target) override {
    control_.GetInteraction().ExecuteDestinationCommand(character, target);
  }
  void RememberDestinationCommand(const TKesObjRef& character, int32_t kind) override {
    control_.GetInteraction().RememberDestinationCommand(character, kind);
  }
  void AddAction(const TKesObjRef& action) override { ::AddAction(action); }
  void ActionAreaEvent(bool entered, const TKesObjRef& area, const TKesObjRef& character) override {
    control_.ActionAreaEvent(entered, area, character);
  }
  // A comment of the character: its own text, as a "Display text" part
  // with the character as speaker shows it.
  void ShowText(const TKesObjRef& character, const TTextRef& text, int32_t alignment) override {
    // A null text reference has no text object to show, so the call ends before GetTextObject is
    // asked for one.
    if (text.IsNull()) return;
    control_.ShowText(text.GetTextObject(), control_.FindCharacterOrNull(character), TPoint(0, 0), alignment,
                      TKesObjRef());
  }
  // A scene change of the current character, as a script's change fades.
  void ChangeSceneWithCharacter(const TKesObjRef& scene, const TPoint& position, int32_t direction) override {
    control_.GetSceneControl().ChangeSceneWithCharacter(TKesObjRef(), scene, 1, position, direction);
  }
  void SetCharacterToScene(const TKesObjRef& character, const TKesObjRef& scene, const TPoint& position) override {
    TGScene* shown = control_.GetScene();
    TGCharacter* runtime = control_.FindCharacterOrNull(character);
    // Moving needs both the shown scene and a runtime character for the reference. If either is
    // missing the call does nothing, and the caller gets no sign of it.
    if (shown && runtime) shown->SetCharacterToScene(runtime, scene, position, -1);
  }
  void SetFollowState(const TKesObjRef& character) override {
    // The scrolling works out its follow target first, and the game control then copies it.
    // Swapping the two lines would copy the target from before this change.
    control_.GetScrolling().SetFollowState(character);
    control_.SetFollowTarget(control_.GetScrolling().GetFollowTarget());
  }
  bool GetScrollAndResolution(TPoint& scroll, TPoint& resolution) override {
    // Both outputs are written before the check, so they are filled even when the result is false.
    // The result says whether the resolution can be used: 1920 by 0 gives false, 1920 by 1080
    // gives true.
    scroll = control_.GetScrollPosition();
    resolution = control_.GetResolution();
    return resolution.x > 0 && resolution.y > 0;
  }
  void ApplyCharacterAudioBuses() override {
    // Without a sound interface there are no mixers to rebind, and the call does nothing.
    if (TSoundInterface* sound = control_.GetSoundInterface()) sound->RebindMixers();
  }
  TGInterface* FindInterface(const TKesObjRef& object) override { return control_.FindInterface(object); }
  void SetInterfaceItems(TGInterface* interface, const TKesObjRefList& items) override {
    // FindInterface above returns null for an unknown object, so its result can be passed straight
    // in here.
    if (interface) interface->SetItems(items);
  }
  void RebuildActiveInterfaces() override { control_.RebuildActiveInterfaces(); }
  // A character's interface set changed: the interfaces are placed again.
  void UpdateCharacterInterfaces() override { control_.PlaceInterfaces(); }

 private:
  // Held by reference and not owned. The game control must outlive this object, so the services
  // have to be uninstalled before it is destroyed; the same holds for the other service classes.
  TGameControl& control_;
};

// The scenes' questions; a class of their own because the dialog
// operations of actions have the same names with other results.
class TInstalledSceneServices final : public TSceneGameServices {
 public:
  explicit TInstalledSceneServices(TGameControl& control) : control_(control) {}
  // Hands out the address of the state inside the scene control, not a copy. Changes made through
  // the pointer act on the live state, and the caller must not delete it.
  TSceneViewState* GetSceneViewState() override { return &control_.GetSceneControl().GetViewState(); }
  void ScrollToCharacter() override { control_.GetScrolling().CenterOnCharacter(); }
  // Music is a PlaySound call marked with kSoundKindMusic and tied to no object, hence the empty
  // reference. With no sound interface the request is dropped.
  void PlayMusic(const TString& path, int32_t volume, int32_t balance, int32_t fadeMilliseconds) override {
    if (TSoundInterface* sound = control_.GetSoundInterface())
      sound->PlaySound(path, TKesObjRef(), volume, balance, true, kSoundKindMusic, fadeMilliseconds, 0);
  }
  // The path together with kSoundKindMusic names the sound to adjust, so the path has to be the
  // one that PlayMusic was given.
  void SetMusicVolume(const TString& path, int32_t volume, int32_t balance) override {
    if (TSoundInterface* sound = control_.GetSoundInterface())
      sound->ConfigureFile(path, volume, balance, kSoundKindMusic, true, 0);
  }
  TPoint GetResolution() override { return control_.GetResolution(); }
  TKesObjRef GetGame() override { return control_.GetGameObject(); }
  void RefreshMousePosition() override { control_.RefreshMousePosition(); }
  void ReattachObjectTexts() override { control_.ReattachObjectTexts(); }
  TKesObjRef GetDialogObject() override { return control_.GetDialogObject(); }
  void StartDialog(const TKesObjRef& dialog) override { control_.StartDialog(dialog); }
  void EndDialog() override { control_.EndDialog(); }
  // The scenes pass the offset last, while the game control expects it third, before the
  // alignment. The arguments are reordered here.
  void AddObjectText(const TKesObjRef& text, const TKesObjRef& owner, int32_t alignment, const TKesObjRef& font,
                     const TPoint& offset) override {
    control_.AddObjectText(text, owner, offset, alignment, font);
  }
  TFontManager* GetFontManager() override { return control_.GetFontManager(); }
  void FindButtonEntities(const TKesObjRef& button, std::vector<TEntity>& out) override {
    control_.FindButtonEntities(button, out);
  }
  // The names cross over. The game control's PlaceInterfaces is its UpdateInterfaces with no
  // dragging and no interface given, so this call is the plain case and PlaceInterfaces(dragging,
  // changed) below is the full one.
  void UpdateInterfaces() override { control_.PlaceInterfaces(); }
  void ResetInteraction() override { control_.ResetInteraction(); }
  TString BuildActionText() override { return control_.GetInteraction().BuildActionText(); }
  void ForgetObject(TEntity entity) override { control_.GetInteraction().ForgetObject(entity); }
  void PlaceInterfaces(bool dragging, TGInterface* changed) override { control_.UpdateInterfaces(dragging, changed); }
  // ---- the cursor
  void SelectCursor(bool active, const TKesObjRef& source) override {
    // The cursor control may be absent, and then there is no cursor to select.
    if (TCursorControl* cursor = control_.GetCursorControl()) cursor->SelectCursor(active, source);
  }
  void DropUsedItem() override { control_.DropUsedItem(); }
  // ---- savegames of menu scenes
  void ListSavegames(std::vector<int32_t>& numbers) override { ListSavegameNumbers(numbers); }
  // Nothing here keeps the new slot, so ownership passes to the caller.
  TSavegameSlot* CreateSavegameSlot(int32_t number, int32_t width, int32_t height) override {
    return new TMSavegame(false, number, width, height, control_.GetGame());
  }

 private:
  TGameControl& control_;
};

// The interaction logic's calls; a class of its own, as some names differ
// from the actions' only in their result.
class TInstalledInteractionServices final : public TInteractionServices {
 public:
  explicit TInstalledInteractionServices(TGameControl& control) : control_(control) {}
  TKesObjRef GetGame() override { return control_.GetGameObject(); }
  TGCharacter* GetCurrentCharacter() override { return control_.GetCurrentCharacter(); }
  TGScene* GetShownScene() override { return control_.GetScene(); }
  // The assignment replaces the contents of the caller's list. Null entries are not filtered out
  // as they are in the actions' GetActiveInterfaces, and the pointers still refer to the game
  // control's interfaces.
  void GetActiveInterfaces(std::vector<TGInterface*>& out) override { out = control_.GetActiveInterfaces(); }
  TEntity GetEntityOfObject(const TKesObjRef& object) override { return control_.GetEntityOfObject(object); }
  TPoint GetMousePosition() override { return control_.GetMousePosition(); }
  // Same call as the actions' SetHeldItem, but without a result. A single class could not override
  // both, since functions that differ only in return type cannot be overloaded.
  void SetHeldItem(const TKesObjRef& item) override { control_.SetHeldItem(item); }
  void DropItem() override { control_.DropHeldItem(); }

 private:
  TGameControl& control_;
};

// The texts' and the dialog panel's calls; the rest of what texts ask
// reaches the game control through the scenes' services already.
class TInstalledTextServices final : public TTextServices {
 public:
  explicit TInstalledTextServices(TGameControl& control) : control_(control) {}
  // A chosen dialog line ends the dialog through the game control, so that
  // GameDialog and the cursor follow.
  void EndDialog() override { control_.EndDialog(); }

 private:
  TGameControl& control_;
};

// Field tweens that scripts start join the game control's running list.
class TInstalledFieldTweenSink final : public IFieldTweenSink {
 public:
  explicit TInstalledFieldTweenSink(TGameControl& control) : control_(control) {}
  // Takes the tween apart and rebuilds it as the game control's entry, keeping both components, so
  // a tween of a point field loses nothing on the way.
  void AddFieldTween(const TFieldTween& tween) override {
    control_.AddFieldTween({tween.X(), tween.Y(), tween.Object(), tween.Field()});
  }

 private:
  TGameControl& control_;
};

// What the script commands ask of the player.
class TInstalledScriptServices final : public TScriptGameServices {
 public:
  explicit TInstalledScriptServices(TGameControl& control) : control_(control) {}
  // Read from the player state at the moment of the call and returned as a copy, so a script that
  // keeps the rectangle does not see later changes of the viewport.
  TRect GetGameDisplayRect() override { return PlayerState.GameViewport; }
  // RemoveDrawFunc gets only the code string, without the level, so a script must pass the same
  // string again to take the function out.
  void AddDrawFunc(const std::string& code, int32_t level) override { control_.AddDrawFunc(code, level); }
  void RemoveDrawFunc(const std::string& code) override { control_.RemoveDrawFunc(code); }
  void AddCallbackTween(const TTween& tween, int32_t reference) override {
    control_.AddCallbackTween(tween, reference);
  }
  void AddDelayedCode(double milliseconds, const std::string& code) override {
    control_.AddDelayedCode(milliseconds, code);
  }
  void AddDelayedCallback(double milliseconds, int32_t reference) override {
    control_.AddDelayedCallback(milliseconds, reference);
  }
  TFontManager* GetFontManager() override { return control_.GetFontManager(); }
  TGScene* GetShownScene() override { return control_.GetScene(); }
  TSoundInterface* GetSoundInterface() override { return control_.GetSoundInterface(); }
  bool IsVideoPlaying() override { return control_.IsVideoPlaying(); }
  void StopVideo() override { control_.StopVideo(); }
  void PauseVideo() override { control_.PauseVideo(); }
  void ResumeVideo() override { control_.ResumeVideo(); }
  void SkipText() override { control_.SkipText(); }
  // Without a cursor control the answer is an empty reference, the same as for no cursor.
  TKesObjRef GetCurrentCursor() override {
    TCursorControl* cursors = control_.GetCursorControl();
    return cursors ? cursors->GetCurrentCursor() : TKesObjRef();
  }
  void SetCursor(const TKesObjRef& cursor) override {
    if (TCursorControl* cursors = control_.GetCursorControl()) cursors->SetCursor(cursor);
  }
  // An exclusive limit: one more than the largest instance id, so a loop from 0 up to but not
  // including it covers that id as well. If the largest id is 3 the limit is 4. Ids in between may
  // have no controller, and DescribeController answers false for them.
  int32_t GetControllerIdLimit() override { return TGameController::LargestInstanceId() + 1; }
  bool DescribeController(int32_t instanceId, std::string& guid, std::string& joystickName,
                          std::string& mappingName) override {
    SDL_GameController* controller = TGameController::FindController(instanceId);
    // On an unknown id the three strings are left as the caller passed them, so they may be read
    // only after a true result.
    if (!controller) return false;
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
    // An SDL joystick GUID has 16 bytes, written as 32 hexadecimal digits; the 33rd char holds the
    // terminating zero.
    char text[33] = {};
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick), text, sizeof(text));
    guid = text;
    // SDL may return null for a name, and a std::string must not be assigned from a null pointer,
    // so null becomes an empty string. The same applies to the mapping name below.
    const char* name = SDL_JoystickName(joystick);
    joystickName = name ? name : "";
    // This is the name SDL's game controller layer gives the device, which can differ from the
    // joystick name read above.
    const char* mapping = SDL_GameControllerName(controller);
    mappingName = mapping ? mapping : "";
    return true;
  }


  // ---- event handlers and hooks
  void AddEventHandler(int32_t event, const TString& name, const std::vector<int32_t>& mouseCodes) override {
    // The event number picks the handler list: 4 main loop, 5 mouse, 6 keys, 7 engine events, 8
    // action areas. Mouse and key handlers keep the wide name, the others are stored under its
    // UTF-8 form. The mouse codes matter only for 5, and other numbers are ignored without an
    // error.
    switch (event) {
      case 4:
        control_.AddMainLoopHandler(WideToUtf8(name));
        break;
      case 5:
        control_.AddMouseEventHandler(name, mouseCodes);
        break;
      case 6:
        control_.AddKeyEventHandler(name);
        break;
      case 7:
        control_.AddEngineEventHandler(WideToUtf8(name));
        break;
      case 8:
        control_.AddActionAreaHandler(WideToUtf8(name));
        break;
      default:
        break;
    }
  }
  void RemoveEventHandler(int32_t event, const TString& name) override {
    // Must mirror AddEventHandler in both the numbers and the text conversion, or a handler would
    // be looked up under a name it was not added with. A mouse handler is removed by name alone,
    // without its codes.
    switch (event) {
      case 4:
        control_.RemoveMainLoopHandler(WideToUtf8(name));
        break;
      case 5:
        control_.RemoveMouseEventHandler(name);
        break;
      case 6:
        control_.RemoveKeyEventHandler(name);
        break;
      case 7:
        control_.RemoveEngineEventHandler(WideToUtf8(name));
        break;
      case 8:
        control_.RemoveActionAreaHandler(WideToUtf8(name));
        break;
      default:
        break;
    }
  }
  void SetActionTextHook(const TString& name) override { control_.GetInteraction().SetActionTextHook(name); }
  void SetControllerAxisMouseMove(const TPoint& position, int32_t threshold, int32_t acceleration) override {
    // The right stick stands in for the mouse, and the left stick below moves the character, which
    // takes no acceleration.
    TGameController::UpdateRightStick(position.x, position.y, threshold, acceleration);
  }
  void SetControllerAxisCharacterMove(const TPoint& position, int32_t threshold) override {
    TGameController::UpdateLeftStick(position.x, position.y, threshold);
  }

  // ---- tweens
  bool AddVariableTween(const TTween& tween, const std::string& name) override {
    return control_.AddVariableTween(tween, name);
  }
  void AddFieldTween(const TTween& x, const TTween& y, const TKesObjRef& object, int32_t field) override {
    control_.AddFieldTween({x, y, object, field});
  }

  // ---- window and game
  TPoint GetLastMousePosition() override { return control_.GetLastMousePosition(); }
  // Reads the resolution stored in the game's data, while the scenes' GetResolution asks the game
  // control for its current one.
  TPoint GetGameResolution() override { return control_.GetGameObject().GetPoint(GameWindowResolution); }
  TString GetUserFolder() override { return TStandardPaths().GetUserConfigDir(); }
  // Only requests the switch. RequestGameSwitch checks that the file lies beside the running game
  // and can be read, then remembers the name; RunPendingGameSwitch does the replacement later.
  // True therefore means that a switch is pending, and the calling script still runs on the old
  // database.
  bool ReplaceGame(const TString& name) override { return control_.RequestGameSwitch(TFileName(name)); }

  // ---- haptics
  int32_t CreateConditionEffect(int32_t kind, int32_t length, int32_t delay, int32_t rightSaturation,
                                int32_t leftSaturation, int32_t rightCoefficient, int32_t leftCoefficient,
                                int32_t deadBand, int32_t centre) override {
    // The haptic calls go to static functions of TGameController and do not touch control_. The
    // number returned by a create call is the id that StartHapticEffect and StopHapticEffect take.
    return TGameController::CreateConditionEffect(kind, length, delay, rightSaturation, leftSaturation,
                                                  rightCoefficient, leftCoefficient, deadBand, centre);
  }
  // As a parameter, direction is a plain pointer. The 3 documents the expected length, but the
  // compiler does not check it.
  int32_t CreateConstantEffect(int32_t kind, int32_t directionKind, const int32_t direction[3], int32_t length,
                               int32_t delay, int32_t level, int32_t attackLength, int32_t attackLevel,
                               int32_t fadeLength, int32_t fadeLevel) override {
    return TGameController::CreateConstantEffect(kind, directionKind, direction, length, delay, level, attackLength,
                                                 attackLevel, fadeLength, fadeLevel);
  }
  int32_t CreateLeftRightEffect(int32_t kind, int32_t length, int32_t largeMagnitude,
                                int32_t smallMagnitude) override {
    return TGameController::CreateLeftRightEffect(kind, length, largeMagnitude, smallMagnitude);
  }
  int32_t CreatePeriodicEffect(int32_t kind, int32_t directionKind, const int32_t direction[3], int32_t length,
                               int32_t delay, int32_t period, int32_t magnitude, int32_t offset, int32_t phase,
                               int32_t attackLength, int32_t attackLevel, int32_t fadeLength,
                               int32_t fadeLevel) override {
    return TGameController::CreatePeriodicEffect(kind, directionKind, direction, length, delay, period, magnitude,
                                                 offset, phase, attackLength, attackLevel, fadeLength, fadeLevel);
  }
  int32_t CreateRampEffect(int32_t kind, int32_t directionKind, const int32_t direction[3], int32_t length,
                           int32_t delay, int32_t start, int32_t end, int32_t attackLength, int32_t attackLevel,
                           int32_t fadeLength, int32_t fadeLevel) override {
    return TGameController::CreateRampEffect(kind, directionKind, direction, length, delay, start, end,
                                             attackLength, attackLevel, fadeLength, fadeLevel);
  }
  bool StartHapticEffect(int32_t id) override { return TGameController::StartEffect(id); }
  bool StopHapticEffect(int32_t id) override { return TGameController::StopEffect(id); }
  bool StopAllHapticEffects() override { return TGameController::StopAllEffects(); }
  bool StartRumble(float large, float small, int32_t length) override {
    // The length must not be negative: the cast to unsigned would turn -1 into 4294967295.
    return TGameController::StartRumble(large, small, uint32_t(length));
  }
  bool StopRumble() override { return TGameController::StopRumble(); }

 private:
  TGameControl& control_;
};

// These pointers own the installed services, while the setters receive only raw pointers. An
// object here may therefore be destroyed only after its registration is gone.
std::unique_ptr<TInstalledGameServices> g_services;
std::unique_ptr<TInstalledScriptServices> g_scriptServices;
std::unique_ptr<TInstalledFieldTweenSink> g_fieldTweenSink;
std::unique_ptr<TInstalledInteractionServices> g_interactionServices;
std::unique_ptr<TInstalledSceneServices> g_sceneServices;
std::unique_ptr<TInstalledTextServices> g_textServices;

}  // namespace

// Creates each service for this control and registers it with the library that calls it.
// Uninstalling first lets a second call switch to another control: assigning a new object over an
// old one would otherwise destroy the old one while its library still points to it. The control
// must stay alive until UninstallGameControlServices runs.
void InstallGameControlServices(TGameControl& control) {
  UninstallGameControlServices();
  g_services = std::make_unique<TInstalledGameServices>(control);
  SetActionGameServices(g_services.get());
  SetCharacterServices(g_services.get());
  g_sceneServices = std::make_unique<TInstalledSceneServices>(control);
  SetSceneGameServices(g_sceneServices.get());
  g_interactionServices = std::make_unique<TInstalledInteractionServices>(control);
  SetInteractionServices(g_interactionServices.get());
  g_textServices = std::make_unique<TInstalledTextServices>(control);
  SetTextServices(g_textServices.get());
  g_fieldTweenSink = std::make_unique<TInstalledFieldTweenSink>(control);
  SetFieldTweenSink(g_fieldTweenSink.get());
  InstallRuntimeSceneServices();
  g_scriptServices = std::make_unique<TInstalledScriptServices>(control);
  InstallScriptGameServices(g_scriptServices.get());
}

// Clears the registrations first and destroys the objects afterwards, so no library is left with a
// pointer to a destroyed service. It may be called with nothing installed, as
// InstallGameControlServices does on its first run; resetting an empty pointer has no effect.
void UninstallGameControlServices() {
  SetActionGameServices(nullptr);
  SetCharacterServices(nullptr);
  SetSceneGameServices(nullptr);
  SetInteractionServices(nullptr);
  SetTextServices(nullptr);
  // The sink is cleared only if it is still the one installed here, so a sink that someone else
  // has registered since stays in place. The script services below get the same check, while the
  // registrations above are cleared without one.
  if (GetFieldTweenSink() == g_fieldTweenSink.get()) SetFieldTweenSink(nullptr);
  UninstallRuntimeSceneServices();
  if (GetScriptGameServices() == g_scriptServices.get()) InstallScriptGameServices(nullptr);
  g_scriptServices.reset();
  g_services.reset();
  g_interactionServices.reset();
  g_sceneServices.reset();
  g_textServices.reset();
  g_fieldTweenSink.reset();
}
