// What the debug console asks of the game control.
#include "app/game_control.h"
#include "app/player_state.h"
#include "app/savegame.h"
#include "runtime/characters/character.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"

TKestralune* TGameControl::GetDevToolsDatabase() { return GetGame(); }

TPoint TGameControl::GetGameWindowSize() {
  // A size of (0, 0) stands for no game, since the game object could not be asked.
  return GetGame() ? GetGameObject().GetPoint(schema::id::GameWindowResolution) : TPoint{0, 0};
}

TString TGameControl::GetLogFilePath() { return PlayerState.LogPath; }

void TGameControl::SetCurrentCharacterTo(const TKesObjRef& character) {
  SetCurrentCharacter(character, 0, TKesObjRef());
}

void TGameControl::ChangeSceneToObjectOf(const TKesObjRef& object) {
  // The scene change takes the current character by reference, so without one the request is
  // dropped.
  if (currentCharacter_ == nullptr) return;
  GetSceneControl().ChangeSceneToObject(*currentCharacter_, object, 0, object.GetInt(schema::id::ObjectDirection));
}

void TGameControl::LoadSavegameSlot(int32_t slot) {
  // The slot object lives only for this call; LoadFromSavegame reads nothing from it but the file
  // name.
  TMSavegame savegame(false, slot, 0, 0, GetGame());
  LoadFromSavegame(savegame);
}
