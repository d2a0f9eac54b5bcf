// What the debug console asks of the game control.
#include "app/game/game_control.h"
#include "app/savegames/savegame.h"
#include "app/shell/player_state.h"
#include "foundation/text/text_convert.h"
#include "lua/host/lua_host.h"
#include "runtime/characters/character.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"

TKestralune* TGameControl::GetDevToolsDatabase() { return GetGame(); }

// Gives 0 by 0 while no game is loaded.
TPoint TGameControl::GetGameWindowSize() {
  return GetGame() ? GetGameObject().GetPoint(schema::id::GameWindowResolution) : TPoint{0, 0};
}

TString TGameControl::GetLogFilePath() { return PlayerState.LogPath; }

void TGameControl::SetCurrentCharacterTo(const TKesObjRef& character) {
  SetCurrentCharacter(character, 0, TKesObjRef());
}

void TGameControl::ChangeSceneToObjectOf(const TKesObjRef& object) {
  // The scene change is made on behalf of the current character, so without one nothing happens.
  if (currentCharacter_ == nullptr) return;
  GetSceneControl().ChangeSceneToObject(*currentCharacter_, object, 0, object.GetInt(schema::id::ObjectDirection));
}

void TGameControl::LoadSavegameSlot(int32_t slot) {
  TMSavegame savegame(false, slot, 0, 0, GetGame());
  LoadFromSavegame(savegame);
}

namespace {

// A callback tween holds a function, not a name: the global that holds the
// function names it, else where it was defined.
std::string CallbackName(int32_t reference) {
  lua_State* L = GetLuaState();
  if (!L) return std::string();
  const int top = lua_gettop(L);
  std::string name;
  // Puts the function at top + 1, where the search below compares against it.
  lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
  if (lua_isfunction(L, -1)) {
    lua_pushglobaltable(L);
    lua_pushnil(L);
    while (name.empty() && lua_next(L, -2) != 0) {
      // During the walk the value is at -1, the key at -2, the globals at -3 and the function at
      // -4. The type check comes first because lua_tostring would change a numeric key in place
      // and upset lua_next.
      if (lua_type(L, -2) == LUA_TSTRING && lua_rawequal(L, -1, -4)) name = lua_tostring(L, -2);
      lua_pop(L, 1);
    }
    lua_settop(L, top + 1);
    if (name.empty()) {
      lua_Debug info{};
      lua_getinfo(L, ">S", &info);
      name = std::string("function ") + info.short_src + ":" + std::to_string(info.linedefined);
    }
  }
  lua_settop(L, top);
  return name;
}

}  // namespace

// Two lists are assigned and the others appended to, so pass in an empty structure or old names
// stay.
void TGameControl::GetScriptHandlerNames(TScriptHandlerNames& names) {
  names.mainLoop = GetMainLoopHandlers();
  for (const TMouseEventHandler& handler : GetMouseEventHandlers()) names.mouseEvents.push_back(WideToUtf8(handler.name));
  for (const TString& handler : GetKeyEventHandlers()) names.keyEvents.push_back(WideToUtf8(handler));
  names.engineEvents = GetEngineEventHandlers();
  for (const TVariableTween& tween : variableTweens_) names.variableTweens.push_back(tween.name);
  for (const TFieldTweenRecord& tween : fieldTweens_) names.objectTweens.push_back(tween.object.GetName().c_str());
  for (const TCallbackTween& tween : callbackTweens_) names.callbackTweens.push_back(CallbackName(tween.reference));
}
