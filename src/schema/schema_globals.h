#pragma once
// Process-wide objects of the game schema; see foundation/process_globals.h
// for how the set-ups of the libraries relate.
#include "foundation/text/tstring.h"

// The name the action table's on-create callback gives new actions of
// characters, the right-click action and the start action.
const TString& DefaultActionName();

// Builds the object model's objects, then registers the game's XML names
// (ids 100 to 905) behind the generic ones and makes the schema's constant
// strings. Runs during the static initialisation of any program that links
// the game database; a second call changes nothing.
void SetUpSchemaGlobals();
bool SchemaGlobalsSetUp();
