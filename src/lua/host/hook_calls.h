#pragma once
// Engine code asking scripts: a Lua function named by a global or held by a
// registry reference is called with typed arguments, and its results are
// checked against the kinds the caller declared in the result values.
// debugfunc is always the message handler; every call leaves the stack as
// it found it and the script context name empty.
#include <cstdint>
#include <vector>

#include "lua/host/script_value.h"
#include "objectmodel/object_ref.h"

using TScriptValueList = std::vector<TScriptValue*>;

// True when the call ran and every result had its declared kind. A result
// that does not fit keeps what the caller put in it.
bool CallHookFunction(const char* name, const TScriptValueList& args, const TScriptValueList& results);
bool CallHookReference(int32_t reference, const TScriptValueList& args, const TScriptValueList& results);
bool CallHookWithObject(const char* name, const TKesObjRef& object);
