/*
 * Passes a text display event to the script hooks registered for it. Both entry points copy the
 * hook list, wrap the state object once for the whole round, run each non-null hook under a guard
 * of its own and release what they made at the end. A hook's entry is either bytecode, which goes
 * to the interpreter, or a native address, which is called directly with the same words.
 * Installing hands both functions to the text display, and uninstalling replaces them with a
 * default-constructed set.
 */
#include "tavro/runtime/core/text_hooks.h"

#include <cstring>
#include <string>

#include "runtime/texts/text_presentation.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/runtime/bridge/kes_obj.h"
#include "tavro/runtime/core/handler_lists.h"
#include "tavro/runtime/core/script_calls.h"

namespace {

using N2 = TavroWord (*)(TavroWord, TavroWord);
using N7 = TavroWord (*)(TavroWord, TavroWord, TavroWord, TavroWord, TavroWord, TavroWord, TavroWord);

// A hook is an interface pointer; its one operation is slot 0 of the
// interface's table.
TavroWord HookEntry(TavroWord hook) { return (*reinterpret_cast<const TavroWord* const*>(hook))[0]; }

// Arguments travel as whole words, so a float is passed as its bit pattern, not converted to an
// integer: 1.0f becomes 0x3F800000.
TavroWord FloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

}  // namespace

void CallTextTextHooks(const TKesObjRef& state) {
  // A hook that adds or removes hooks changes the next call, not this one.
  const std::vector<TavroWord> hooks = TextTextHooks().items;
  if (hooks.empty()) return;
  const TavroWord text = reinterpret_cast<TavroWord>(CreateKesObj(state));
  for (TavroWord hook : hooks) {
    if (hook == 0) continue;
    RunGuardedScript([&] {
      const TavroWord entry = HookEntry(hook);
      if (IsBytecodeEntry(entry)) {
        Interpret(entry, {hook, text});
      } else {
        reinterpret_cast<N2>(entry)(hook, text);
      }
    });
  }
  StructDeref(text);
}

int32_t CallTextRenderHooks(const TMatrix3&, const TKesObjRef& state, const std::vector<TString>& lines,
                            const std::vector<int32_t>& widths, const TPoint& position, int32_t alignment,
                            float alpha) {
  const std::vector<TavroWord> hooks = TextRenderHooks().items;
  if (hooks.empty()) return -1;
  int32_t answer = -1;
  TavroWord text = 0, strs = 0, ints = 0;
  // Building the arguments is guarded too. If it fails, no hook runs and the answer stays -1,
  // while the words set so far still reach the releases below.
  const bool made = RunGuardedScript([&] {
    std::vector<std::string> narrow;
    narrow.reserve(lines.size());
    for (const TString& line : lines) narrow.push_back(Utf8FromWide(line));
    text = reinterpret_cast<TavroWord>(CreateKesObj(state));
    strs = NewStringArray(narrow);
    ints = NewIntArray(widths);
  });
  if (made) {
    // All hooks get the address of this one copy, so a change one hook makes to the point is seen
    // by the next but not by the caller.
    TPoint at = position;
    for (TavroWord hook : hooks) {
      if (hook == 0) continue;
      TavroWord result = 0;
      const bool completed = RunGuardedScript([&] {
        const TavroWord entry = HookEntry(hook);
        const TavroWord point = reinterpret_cast<TavroWord>(&at);
        const TavroWord align = static_cast<uint32_t>(alignment);
        if (IsBytecodeEntry(entry)) {
          result = Interpret(entry, {hook, text, strs, ints, point, align, FloatBits(alpha)}).e;
        } else {
          result = reinterpret_cast<N7>(entry)(hook, text, strs, ints, point, align, FloatBits(alpha));
        }
      });
      // Only the low byte carries the bool. A hook that fails leaves the earlier answer standing:
      // answers of 1, failure, 0 give 0, and 1 followed by a failure gives 1.
      if (completed) answer = (result & 0xFF) != 0 ? 1 : 0;
    }
  }
  StructDeref(ints);
  StructDeref(strs);
  StructDeref(text);
  return answer;
}

void InstallTextScriptHooks() {
  TTextScriptHooks hooks;
  hooks.callTextHooks = &CallTextTextHooks;
  hooks.callRenderHooks = &CallTextRenderHooks;
  SetTextScriptHooks(hooks);
}

void UninstallTextScriptHooks() { SetTextScriptHooks(TTextScriptHooks()); }
