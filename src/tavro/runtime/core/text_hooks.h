#pragma once
// The text display's calls into the scripts' text hooks (the lists behind
// Game.TextTextHook and Game.TextRenderHook), installed at start-up.
#include <cstdint>
#include <vector>

#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"
#include "render/vector_math.h"

class TKesObjRef;


// Each TextTextHook with the state object's wrapper; a failing hook is
// abandoned and the next one runs.
void CallTextTextHooks(const TKesObjRef& state);
// Each TextRenderHook; -1 when none completed, else the last answer.
int32_t CallTextRenderHooks(const TMatrix3& transform, const TKesObjRef& state, const std::vector<TString>& lines,
                            const std::vector<int32_t>& widths, const TPoint& position, int32_t alignment,
                            float alpha);
// Puts both into the text display, or takes them out.
void InstallTextScriptHooks();
void UninstallTextScriptHooks();
