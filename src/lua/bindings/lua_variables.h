#pragma once
// Script globals in savegames: before a savegame is written the globals that
// scripts made become ScriptVariables records (table 34), and after one is
// read they are rebuilt from those records. Functions travel as their
// precompiled chunk, tagged with an HMAC under a key of this installation,
// and are loaded only when the tag verifies.
#include "foundation/text/tstring.h"

class TKestralune;

void SaveLuaVariables(TKestralune* database);
void RestoreLuaVariables(TKestralune* database);

// The file of the installation's function key; by default "script_key" in
// the user config folder. Made on the first save that needs it (mode 0600).
void SetScriptKeyFile(const TString& path);
