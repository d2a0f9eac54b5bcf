#pragma once
// The passwords of the game's data containers, of savegames and of protected
// movies. They are settings: the built-in defaults below can be replaced at
// start-up (command-line option, configuration file). They are never logged.
#include "foundation/text/tstring.h"

// The built-in defaults.
const TString& DefaultGameDataPassword();
const TString& DefaultSavegamePassword();
const TString& DefaultMoviePassword();

// The current settings; each starts at its default.
TString GetGameDataPassword();
void SetGameDataPassword(const TString& password);
TString GetSavegamePassword();
void SetSavegamePassword(const TString& password);
TString GetMoviePassword();
void SetMoviePassword(const TString& password);
