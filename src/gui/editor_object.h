#pragma once
// The script editor as the analysis script sees it: the userdata "editor"
// with the metatable "Kestralune.Editor". Its methods run on the editor's
// worker, in the analysis state.
struct lua_State;
class ScriptEditor;

// Creates the metatable with its methods and metamethods.
void RegisterEditorMetatable(lua_State* L);
// Pushes a userdata for the editor with that metatable.
void PushEditorObject(lua_State* L, ScriptEditor* editor);
