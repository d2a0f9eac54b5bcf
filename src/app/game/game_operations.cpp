// The game control's operations that build and change the running game:
// interfaces, characters, the current character, the start action, the
// interaction's reset and the walking sounds.
#include <utility>

#include "app/game/game_control.h"
#include "audio/sound/sound_interface.h"
#include "foundation/log.h"
#include "foundation/platform/system_time.h"
#include "lua/bindings/plugins.h"
#include "pictures/fonts/font_manager.h"
#include "runtime/actions/running_actions.h"
#include "runtime/characters/character.h"
#include "scene/interfaces/interface.h"
#include "scene/scenes/action_areas.h"
#include "scene/scenes/scene.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

using namespace schema::id;
namespace table = schema::table;

namespace {

// The characters face down when their start object gives no direction.
constexpr int32_t kDefaultDirection = 270;

}  // namespace

// ---- LoadInterfaces -----------------------------------------------------------

bool TGameControl::LoadInterfaces() {
  // A first scene that is not there would leave a black window and nothing to say why.
  if (game_) {
    if (const TString problem = schema::FirstSceneProblem(*game_); !problem.empty()) {
      KES_LOG(kLogError, u"%s", problem);
      return false;
    }
  }
  LoadInterfacesSetFirstScene();
  // This clears currentCharacter_, so it has to run before CreateCharacters, which sets the
  // pointer and then takes a null as "no first character found".
  LoadInterfacesResetState();
  std::vector<TKesObjRef> scenes;
  TKesObjRefList sceneList;
  if (game_) game_->GetTableObjects(table::Scenes, sceneList, true);
  for (size_t i = 0; i < sceneList.size(); ++i) scenes.push_back(sceneList[i]);
  BuildActionAreas(scenes);
  TStopWatch watch;
  // A failed character build ends the load here, before an interface, a font or a plugin is made.
  if (!CreateCharacters()) return false;
  LoadInterfacesCreateInterfaces();
  KES_LOG(kLogInfo, "Interfaces loaded. Needed time: %ld ms", static_cast<int64_t>(watch.Time()));
  watch.Restart();
  LoadInterfacesFontsAndScripts();
  KES_LOG(kLogInfo, "Scripts loaded. Needed time: %ld ms", static_cast<int64_t>(watch.Time()));
  watch.Restart();
  debugConsole_.UpdateMargins();
  return true;
}

// The scene object and the two scene fields take the first scene directly, without going through
// ChangeScene. The scroll fields go back to their start values with it, so the view begins at (0,
// 0) and centres on the character.
void TGameControl::LoadInterfacesSetFirstScene() {
  TKesObjRef game = GetGameObject();
  sceneControlObject_.SetSceneObject(game.GetLink(GameFirstScene));
  game.SetLink(GameCurrentScene, game.GetLink(GameFirstScene), false);
  game.SetBool(GameScrollCenterCharacter, true, kSetSilent);
  game.SetBool(GameScrollTo, false, kSetSilent);
  game.SetPoint(GameScrollPosition, TPoint(0, 0), kSetSilent);
  game.SetInt(GameScrollDirectionHorizontal, 0, kSetSilent);
  game.SetInt(GameScrollDirectionVertical, 0, kSetSilent);
}

// The position (-1, -1) stands for "no mouse position yet". CreateCharacters, SetCurrentCharacter
// and RefreshMousePosition compare refreshPosition_ with it and call MouseMove only for a real
// position.
void TGameControl::LoadInterfacesResetState() {
  sceneControl_ = &sceneControlObject_;
  currentCharacter_ = nullptr;
  lastMousePosition_ = {-1, -1};
  refreshPosition_ = {-1, -1};
}

void TGameControl::LoadInterfacesCreateInterfaces() {
  TKesObjRefList interfaces;
  GetGameObject().GetLinksSorted(GameInterfaces, interfaces);
  for (size_t i = 0; i < interfaces.size(); ++i) {
    // An interface that could not be created is skipped, so allInterfaces_ gets no null entry from
    // here. The two updates below run after the loop, when the list is complete.
    if (std::unique_ptr<TGInterface> interface = CreateInterface(interfaces[i]))
      allInterfaces_.push_back(std::move(interface));
  }
  UpdateCharacterInterfaces();
  UpdateActiveInterfaces();
}

void TGameControl::LoadInterfacesFontsAndScripts() {
  TKesObjRefList fonts;
  if (game_) game_->GetTableObjects(table::Fonts, fonts, true);
  if (fontManager_) fontManager_->CreateFonts(fonts);
  BuildKeyBindings();
  LoadPlugins();
}

// ---- characters ---------------------------------------------------------------

bool TGameControl::CreateCharacters() {
  TKesObjRefList objects;
  if (game_) game_->GetTableObjects(table::Characters, objects, true);
  // An empty table fails the load through LoadInterfaces; the same happens when game_ is null,
  // because the list then stays empty.
  if (objects.empty()) {
    KES_LOG(kLogError, "There must be at least one character for a valid game.");
    return false;
  }
  TKesObjRef game = GetGameObject();
  const TKesObjRef first = game.GetLink(GameFirstCharacter);
  for (size_t i = 0; i < objects.size(); ++i) {
    const TKesObjRef& object = objects[i];
    const TKesObjRef start = object.GetLink(CharacterStartObject);
    // The scene of a start object is its parent. A parent from another table is turned into an
    // empty reference on the next line, so the character takes the "not placed" branch instead of
    // being put on something that is no scene.
    TKesObjRef scene = start.IsEmpty() ? TKesObjRef() : start.GetParent();
    if (scene.GetId().GetTableIndex() != table::Scenes) scene = TKesObjRef();
    auto* character = new THCharacter(object, scene);
    character->SetupFromData();
    if (start.IsEmpty() || scene.IsEmpty()) {
      // Without a start object (or one on no scene) the character stays on
      // no scene, unplaced.
      KES_LOG(kLogWarning, u"Character '%s' has no start object on a scene; it is not placed",
              object.GetName().ToWide());
    } else {
      // Only -1 means "no direction given": a stored 0 or 90 is kept, while -1 becomes 270.
      int32_t direction = start.GetInt(ObjectDirection);
      if (direction == -1) direction = kDefaultDirection;
      character->PlaceOnScene(scene, start.GetPoint(ObjectPosition), direction);
    }
    // The index is stored before the push, while the size still equals the position the character
    // is about to get: 0 for the first one, 1 for the second. Swapping the two lines would shift
    // every index by one.
    characterIndex_.Set(object.GetId().GetObjectId(), static_cast<int32_t>(characters_.size()));
    characters_.push_back(character);
    // characters_, currentCharacter_ and scrollCharacter_ share the same pointer, so a character
    // must not be deleted through one of them while the others still hold it.
    if (!first.IsEmpty() && object.Equals(first)) {
      currentCharacter_ = character;
      scrollCharacter_ = character;
      game.SetLink(GameCurrentCharacter, object, false);
      game.SetLink(GameScrollCharacter, object, false);
      game.SetLink(GameActiveCommand, object.GetLink(CharacterActiveCommand), false);
    }
  }
  // Still null here means that GameFirstCharacter is empty or names no character of the table.
  if (currentCharacter_ == nullptr) {
    KES_LOG(kLogError, "An active character must be defined for a valid game.");
    return false;
  }
  if (refreshPosition_ != TPoint(-1, -1)) MouseMove(refreshPosition_);
  return true;
}

// Switching the character and showing its scene are separate steps. The second also runs when the
// character is already the current one, so such a call can still bring its scene back to the
// screen.
void TGameControl::SetCurrentCharacter(const TKesObjRef& character, int32_t changeKind, const TKesObjRef& scene) {
  TKesObjRef game = GetGameObject();
  TGCharacter* target = GetCharacter(character);
  // An unknown or empty character changes nothing, neither the current character nor the scene.
  if (target == nullptr) return;
  if (currentCharacter_ == nullptr || !static_cast<const TKesObjRef&>(*currentCharacter_).Equals(*target)) {
    // The old and the new character both restart their random animation timer, so the waiting time
    // of each counts from the switch.
    if (currentCharacter_) currentCharacter_->RestartRandomAnimTimer();
    currentCharacter_ = target;
    scrollCharacter_ = target;
    game.SetLink(GameCurrentCharacter, *target, false);
    game.SetLink(GameScrollCharacter, *target, false);
    target->RestartRandomAnimTimer();
    ResetInteraction();
    UpdateActiveInterfaces();
  }
  // A scene given by the caller wins over the one the character stands on.
  TKesObjRef destination = scene.IsEmpty() ? target->GetLink(CharacterScene) : scene;
  TGScene* shown = GetScene();
  // Before a scene has been built, the GameCurrentScene field decides whether the destination is
  // already the current one.
  const bool isShown =
      shown ? shown->GetScene().Equals(destination) : game.GetLink(GameCurrentScene).Equals(destination);
  // For a scene already shown it is enough to place the interfaces and follow the character;
  // reloading it through ChangeScene would be needless.
  if (isShown) {
    PlaceInterfaces();
    SetFollowScrollState();
  } else {
    ChangeScene(destination, changeKind, 0);
  }
  if (refreshPosition_ != TPoint(-1, -1)) MouseMove(refreshPosition_);
}

// A game without a start action is valid and simply starts without one.
void TGameControl::RunStartAction() {
  TKesObjRef action = GetGameObject().GetLink(GameStartAction);
  if (action.IsEmpty()) return;
  AddAction(action);
  RunActions(0, false);
}

// The sounds stop before the scene change; stopping them afterwards could also silence those the
// restarted scene begins.
void TGameControl::RestartScene() {
  if (soundInterface_) soundInterface_->StopAll();
  TKesObjRef scene = GetGameObject().GetLink(GameCurrentScene);
  if (!scene.IsEmpty()) ChangeScene(scene, 0, 0);
}

void TGameControl::ResetInteraction() {
  // The interaction state forgets the hovered object (its entity too, so a
  // click after a scene change finds nothing stale) and the used item.
  interaction_.ClearHoveredObject();
  // The link is cleared with false, as the other quiet link writes here are; the reaction to
  // GameSavedObject would call RestoreSavedObject in the middle of the reset.
  GetGameObject().ClearLink(GameSavedObject, false);
  interaction_.ResetUsedItem(false);
  hoveredInterfaces_.clear();
}

// Paths are appended to what the list already holds, and two characters with the same walking
// sound give two entries. Characters on other scenes or without a sound add nothing.
void TGameControl::CollectWalkingSounds(std::vector<TString>& out) const {
  const TKesObjRef scene = GetGameObject().GetLink(GameCurrentScene);
  for (TGCharacter* character : characters_) {
    if (!character->GetLink(CharacterScene).Equals(scene)) continue;
    TString sound = character->GetPath(CharacterWalkingSound);
    if (!sound.empty()) out.push_back(sound);
  }
}

void TGameControl::UpdateCharactersOutsideMenu(int32_t value) {
  TGScene* scene = GetScene();
  // The built scene answers first; without one, the SceneIsMenu field of the current scene does.
  // In a menu no character is updated, so they all stand still.
  const bool menu = scene ? scene->IsMenu() : GetGameObject().GetLink(GameCurrentScene).GetBool(SceneIsMenu);
  if (menu) return;
  for (size_t i = 0; i < characters_.size(); ++i) characters_[i]->Update(value);
}
