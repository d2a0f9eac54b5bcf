#pragma once
// What `validate` finds in a loaded project beyond the reader's warnings,
// and the Tavro step that `pack` and `validate` share: files the project
// names that are not there, Lua texts that do not compile, script blocks
// without code, and script blocks whose code names a Tavro source.
#include <map>
#include <string>
#include <vector>

#include "pack_project.h"

class TKestralune;

// A Lua text the player may run, with the chunk name it runs under.
struct TLuaText {
  std::string where;  // "the Lua script 'Start-up' (Scripts, id 0)"
  std::string chunk;  // "(30,0)"
  std::string text;   // "<br/>" already a line feed, as the player runs it
};

// Every script (table Scripts: those the game runs at its start and those
// an action part runs) and the texts of the action parts that run Lua code
// (138) or ask it (163).
std::vector<TLuaText> CollectLuaTexts(const TKestralune& db);

// Why the text does not compile as Lua ("line 3: ')' expected near '.'");
// empty when it does.
std::string LuaCompileProblem(const TLuaText& lua);

// The files of `named` that do not exist: a plain path is looked up from
// `folder` (the project's) when relative, in another letter case when
// nothing matches exactly; a container entry's name in the opened game
// container. Each path once, in the order named.
std::vector<TNamedPath> MissingFiles(const std::vector<TNamedPath>& named, const std::string& folder);

// The code text of each block whose code names a Tavro source
// ("tavro:buoy.tav", relative to `folder` unless absolute), compiled, keyed
// by the code as written. False when a source is missing or does not
// compile. `lines` are what to print: why (naming the block and the project)
// and the compiler's own lines ("buoy.tav:3:5: error: ..."), warnings too.
bool CompileTavroBlocks(const std::vector<TScriptBlock>& blocks, const std::string& folder,
                        const std::string& projectFile, std::map<std::string, std::string>& codes,
                        std::vector<std::string>& lines);

// What the player would refuse of each script behaviour (a Components
// object of the behaviour type that the game's GameBehaviours or an object's
// ObjectComponents lists), one line each, as "the component 'C' (Components,
// id 0) of the game in 'FILE' names the class 'X', ...": data that names no class, a
// class that no listed block's code defines (with the nearest class's name
// when one is near), or one not derived from the base its owner needs
// (GameBehaviour for the game, ObjectBehaviour for an object). `codes` holds
// the compiled code of each "tavro:" block, as CompileTavroBlocks gives it.
std::vector<std::string> BehaviourClassProblems(const TKestralune& db, const std::map<std::string, std::string>& codes,
                                                const std::string& projectFile);
