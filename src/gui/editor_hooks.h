#pragma once
// What the developer tools give the script editor at start-up. Unset, the
// editor's analysis state gets no "resourcesDir" and no analysis script,
// and errors go to a message handler of the editor's own.
#include <functional>
#include <string>

struct lua_State;
using EditorLuaHandler = int (*)(lua_State*);

// The engine's Lua message handler, used while the analysis script loads
// and for every command.
void SetEditorErrorHandlerHook(EditorLuaHandler handler);
EditorLuaHandler GetEditorErrorHandlerHook();
// The developer tools' resources directory followed by a relative path, as
// UTF-8.
void SetEditorResourcePathHook(std::function<std::string(const std::string&)> hook);
const std::function<std::string(const std::string&)>& GetEditorResourcePathHook();
