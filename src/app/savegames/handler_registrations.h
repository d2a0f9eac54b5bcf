#pragma once
// The registration string of a savegame: the script event handlers the game
// control holds, as one text of nine "name:list" sections joined by ";".
// Written when a game is saved and read back when one is loaded. The names
// are only ever looked up as Lua globals, never run.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text/tstring.h"

// The sections, in the order they are written.
enum TRegistrationSection : int32_t {
  kRegMainLoop = 0,
  kRegMouseEvent,
  kRegKeyEvent,
  kRegEngineEvent,
  kRegActionArea,
  kRegAnimationStarted,
  kRegAnimationStopped,
  kRegTextStarted,
  kRegTextStopped,
  kRegSectionCount
};

struct TRegisteredMouseHandler {
  TString name;
  std::vector<int32_t> codes;
};

struct TRegisteredHandlers {
  std::vector<std::string> mainLoop;  // UTF-8
  std::vector<TRegisteredMouseHandler> mouse;
  std::vector<TString> key;
  std::vector<std::string> engine;      // UTF-8
  std::vector<std::string> actionArea;  // UTF-8
  TString animationStarted;
  TString animationStopped;
  TString textStarted;
  TString textStopped;
};

// What a registration string restores: a section is present only when it
// split into exactly a name and a non-empty list; absent sections leave the
// registrations of their kind as they are.
struct TParsedRegistrations {
  bool present[kRegSectionCount] = {};
  TRegisteredHandlers handlers;
};

// "mainLoop:a,b;mouseEvent:onClick|1|4;keyEvent:;..." in section order.
TString WriteRegistrationString(const TRegisteredHandlers& handlers);

// False for a text that is not a registration string at all: one with a
// control character or a lone surrogate, or a non-empty one in which no
// section has a known name. Unknown sections and sections that do not split
// into name and list are skipped; a mouse entry without codes is dropped;
// codes are read like strtol (leading digits, 0 for none).
bool ParseRegistrationString(const TString& text, TParsedRegistrations& out);
