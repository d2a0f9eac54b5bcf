// The services that the runtime and scene libraries declare for their calls
// upward, answered by the game control. What belongs to components not
// built yet (scene control, texts, savegames, tweens, the interaction
// logic) logs once per kind and answers "none".
#include <set>
#include <string>

#include "app/game_control.h"
#include "foundation/log.h"
#include "runtime/actions/game_services.h"
#include "runtime/actions/running_actions.h"
#include "runtime/animations/running_animations.h"
#include "runtime/characters/character.h"
#include "runtime/characters/character_services.h"
#include "scene/entities/runtime_services.h"
#include "scene/scenes/scene.h"
#include "scene/scenes/scene_game_services.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"

using namespace schema::id;

namespace {

// Logs each distinct text at most once in the life of the process: the set is static, and insert
// tells whether the text was new. The savegame methods share one text, so after the first of them
// has logged, the others stay silent.
void NotYet(const char* what) {
  static std::set<std::string> said;
  if (!said.insert(what).second) return;
  KES_LOG(kLogError, "Game control: %s is not available yet", what);
}

// Gives a valid reference in both cases: the character's own handle part, or one shared empty
// handle for null. The methods below return it by value, so their callers hold a copy that does
// not depend on the character's lifetime.
const TKesObjRef& HandleOf(const TGCharacter* character) {
  static const TKesObjRef none;
  return character ? static_cast<const TKesObjRef&>(*character) : none;
}

// One object answers for all four interfaces, so a method that several of them declare with the
// same signature is overridden once for all. Calls are passed to the control or to the runtime's
// free functions, and no state is kept here.
class TInstalledGameServices final : public TActionGameServices,
                                   public TCharacterServices,
                                   public TSceneGameServices,
                                   public TSceneRuntimeServices {
 public:
  // Only a reference is kept, so the control must outlive the installed services.
  explicit TInstalledGameServices(TGameControl& control) : control_(control) {}

  // ---- actions: game control
  TKesObjRef GetCurrentCharacter() override { return HandleOf(control_.GetCurrentCharacter()); }
  TKesObjRef GetShownScene() override {
    // The control's default GetScene returns null, which becomes an empty handle here.
    if (TGScene* scene = control_.GetScene()) return scene->GetScene();
    return TKesObjRef();
  }
  // An empty handle asks for the current character here, whereas FindCharacter below answers null
  // for it.
  TKesObjRef GetRuntimeCharacter(const TKesObjRef& character) override {
    return HandleOf(control_.GetCharacter(character));
  }
  void SetCurrentCharacter(const TKesObjRef& character, int32_t mode, const TKesObjRef& scene) override {
    control_.SetCurrentCharacter(character, mode, scene);
  }
  void JumpCharactersToDestination() override {
    // The loop runs over the control's own list, so a jump must not add or remove characters.
    for (TGCharacter* character : control_.GetCharacters()) character->JumpToDestination();
  }
  void ScrollToPoint(const TPoint&) override { NotYet("scrolling to a point"); }
  void ResetInteraction() override { control_.ResetInteraction(); }
  TKesObjRef GetInteractionObject() override { return control_.GetGameObject().GetLink(GameCurrentObject); }
  void RemoveText(const TKesObjRef&) override { NotYet("removing a text"); }
  TEntity GetEntityOfObject(const TKesObjRef& object) override { return control_.GetEntityOfObject(object); }
  void AddFieldTween(const TKesObjRef&, int32_t, double, double, int32_t) override { NotYet("a field tween"); }
  bool SavegameExists(int32_t) override {
    NotYet("savegames");
    return false;
  }
  void DeleteSavegame(int32_t) override { NotYet("savegames"); }
  void LoadSavegame(int32_t) override { NotYet("savegames"); }
  void SaveGame(int32_t) override { NotYet("savegames"); }
  // ---- actions: master control
  void RequestQuit() override { control_.RequestQuit(); }
  bool IsVideoPlaying() override { return control_.IsVideoPlaying(); }
  void PlayVideo(const TString& path, bool flag, int32_t endMode) override {
    control_.PlayVideo(path, flag, endMode);
  }
  // ---- actions: scene control
  bool IsTransitionRunning() override {
    // Answering false lets a caller that waits for the end of a transition go on at once.
    NotYet("the scene transition");
    return false;
  }
  void SetRestoreScroll(const TPoint&) override { NotYet("the restore scroll"); }
  void ScrollSavegames(bool) override { NotYet("savegames"); }

  // ---- characters
  bool IsCharacterTalking(const TKesObjRef& character) override { return control_.IsCharacterTalking(character); }
  bool IsFreeOfTextAndDialog() override { return control_.IsFreeOfTextAndDialog(); }
  void ExecuteDestinationCommand(const TKesObjRef&, const TKesObjRef&) override { NotYet("the interaction logic"); }
  void RememberDestinationCommand(const TKesObjRef&, int32_t) override { NotYet("the interaction logic"); }
  // The leading :: picks the runtime's free function; without it the call would find this method
  // again and recurse without end. The same holds for the other forwards written with ::. The
  // result is dropped here, while StartAction uses it.
  void AddAction(const TKesObjRef& action) override { ::AddAction(action); }
  void ActionAreaEvent(bool, const TKesObjRef&, const TKesObjRef&) override { NotYet("action-area events"); }
  void ShowText(const TKesObjRef&, const TTextRef&, int32_t) override { NotYet("texts"); }
  void ChangeSceneWithCharacter(const TKesObjRef&, const TPoint&, int32_t) override { NotYet("the scene control"); }
  void SetCharacterToScene(const TKesObjRef&, const TKesObjRef&, const TPoint&) override {
    NotYet("the scene control");
  }
  // The handle is not used: the control follows its own scroll character.
  void SetFollowState(const TKesObjRef&) override { control_.SetFollowScrollState(); }
  // Both outputs are written even when the answer is false. False means that the resolution has no
  // area, as with 800 by 0, and that the values should not be used for placing anything.
  bool GetScrollAndResolution(TPoint& scroll, TPoint& resolution) override {
    scroll = control_.GetScrollPosition();
    resolution = control_.GetResolution();
    return resolution.x > 0 && resolution.y > 0;
  }
  void ApplyCharacterAudioBuses() override { NotYet("the character audio buses"); }

  // ---- scenes
  TPoint GetResolution() override { return control_.GetResolution(); }
  TKesObjRef GetGame() override { return control_.GetGameObject(); }
  void RefreshMousePosition() override {
    const TPoint position = control_.GetRefreshPosition();
    // The stored position is replayed as a mouse move. (-1, -1) is the control's initial value and
    // means that there is none; only that exact pair is skipped, so (-1, 40) is still replayed.
    if (position != TPoint(-1, -1)) control_.MouseMove(position);
  }
  TFontManager* GetFontManager() override { return control_.GetFontManager(); }
  void UpdateInterfaces() override { control_.PlaceInterfaces(); }

  // ---- the scene runtime's calls into animations, actions and characters
  void ReleaseAnimationOwner(TDrawableAnimation* animation, TEntity entity) override {
    ::ReleaseAnimationOwner(animation, entity);
  }
  int32_t GetCharacterDirection(TEntity entity) override { return GetCharacterDirectionOfEntity(entity); }
  void UpdateAnimationPlacement(TEntity entity) override { UpdateCharacterAnimationPlacement(entity); }
  TDrawableAnimation* AddAnimation(const TKesObjRef& animation, TEntity entity, bool reversed, int32_t size,
                                   int32_t startFrame) override {
    // The whole-number size becomes a float without scaling: 75 is passed on as 75.0.
    return ::AddAnimation(animation, entity, reversed, static_cast<float>(size), startFrame);
  }
  void AttachRunningAnimations(TEntity entity) override { ::AttachRunningAnimations(entity); }
  void UpdateAnimations(int32_t milliseconds) override { ::UpdateAnimations(milliseconds); }
  void SuspendAnimationsForMenu() override { ::SuspendAnimationsForMenu(); }
  void ResumeAnimationsAfterMenu() override { ::ResumeAnimationsAfterMenu(); }
  void StartAction(const TKesObjRef& action) override {
    // An action that was added gets a run within this call instead of waiting for the next update;
    // when AddAction returns false, nothing is run.
    if (::AddAction(action)) RunActions(0, false);
  }
  void SuspendActionsForMenu() override { ::SuspendActionsForMenu(); }
  void ContinueActionsAfterMenu() override { ::ContinueActionsAfterMenu(); }
  // The assignment replaces whatever the caller's list held. The pointers are copied, the
  // characters are not, so the list must not be used after characters are deleted.
  void GetCharacters(std::vector<TGCharacter*>& out) override { out = control_.GetCharacters(); }
  // Null is accepted in this method and the next three: the two getters answer null or kNoEntity,
  // and the two commands do nothing.
  TKestraluneObject* GetCharacterObject(TGCharacter* character) override {
    return character ? character->Get() : nullptr;
  }
  TEntity GetCharacterEntity(TGCharacter* character) override { return character ? character->entity : kNoEntity; }
  void StopWalking(TGCharacter* character) override {
    if (character) character->StopWalking();
  }
  void PlaceCharacter(TGCharacter* character, const TKesObjRef& scene, const TPoint& position,
                      int32_t direction) override {
    if (character) character->PlaceOnScene(scene, position, direction);
  }
  TGCharacter* FindCharacter(const TKesObjRef& character) override { return control_.FindCharacterOrNull(character); }

 private:
  TGameControl& control_;
};

// Owns the installed object; the four setters receive only its raw pointer.
std::unique_ptr<TInstalledGameServices> g_services;

}  // namespace

void InstallGameControlServices(TGameControl& control) {
  // Any earlier object is unregistered before the assignment below would destroy it, so a second
  // install leaves no library with a pointer to the old one.
  UninstallGameControlServices();
  g_services = std::make_unique<TInstalledGameServices>(control);
  // The four setters get the same object, each converted to the interface it takes.
  SetActionGameServices(g_services.get());
  SetCharacterServices(g_services.get());
  SetSceneGameServices(g_services.get());
  SetSceneRuntimeServices(g_services.get());
}

// Also works when nothing is installed, which the first install relies on.
void UninstallGameControlServices() {
  SetActionGameServices(nullptr);
  SetCharacterServices(nullptr);
  SetSceneGameServices(nullptr);
  SetSceneRuntimeServices(nullptr);
  // Must stay last: until the four setters have run, the libraries could still call the object
  // destroyed here.
  g_services.reset();
}
