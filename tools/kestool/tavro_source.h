#pragma once
// Compiling a Tavro source into the code text of a game's script block
// (field 903), as `kestool tavro` does and as `pack` and `validate` do for a
// block whose code names a source ("tavro:NAME.tav").
#include <string>
#include <vector>

// True with the stored code text in `code`. The compile messages, errors
// and warnings, are in `messages` as "SHOWN:LINE:COLUMN: error: message";
// false when there is an error or the text cannot be written (`problem`
// then says why, when no message does).
bool CompileTavroSource(const std::string& source, const std::string& shown, std::string& code,
                        std::vector<std::string>& messages, std::string& problem);

// A class of a game's compiled script blocks, as the player finds it for a
// behaviour component: by name, the last block's class of a name winning.
struct TScriptClass {
  std::string name;
  bool gameBehaviour = false;    // derived from GameBehaviour
  bool objectBehaviour = false;  // derived from ObjectBehaviour
};

// The classes of the code texts (stored form, "#..."), read and resolved
// together as the player's loader does; a text that does not read adds none.
std::vector<TScriptClass> CompiledScriptClasses(const std::vector<std::string>& codeTexts);

// The prefix by which a block's code names a source instead of holding code.
inline constexpr char kTavroSourcePrefix[] = "tavro:";
