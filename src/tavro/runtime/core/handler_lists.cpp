/*
 * Keeps lists of script function objects and calls them with up to two argument words. A script
 * variable holds just a pointer to a list, so copies share it and destroying a variable frees
 * nothing. Lists made by NewHandlerList stay in one registry until ReleaseEngineHeldScripts
 * empties it, while the two text-hook lists are statics that are emptied but live on.
 */
#include "tavro/runtime/core/handler_lists.h"

#include <memory>

#include "foundation/log.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/runtime_hooks.h"

namespace {

// Held through unique_ptr so that a list keeps its address when the vector grows; script variables
// store that address.
std::vector<std::unique_ptr<HandlerList>>& Lists() {
  static std::vector<std::unique_ptr<HandlerList>> lists;
  return lists;
}

TavroWord gAttached = 0;

using N1 = TavroWord (*)(TavroWord);
using N2 = TavroWord (*)(TavroWord, TavroWord);
using N3 = TavroWord (*)(TavroWord, TavroWord, TavroWord);

// A function object's call entry is its vtable's entry 1: bytecode of a
// closure class, or a native.
TavroWord Invoke(TavroWord handler, const std::vector<TavroWord>& words) {
  if (handler == 0) NullCheckFail();
  const TavroWord entry = (*reinterpret_cast<const TavroWord* const*>(handler))[1];
  if (IsBytecodeEntry(entry)) {
    // The interpreter gets the arguments in descending order below the receiver: words {a, b}
    // become {b, a, handler}, with the pointer at the handler. Three places allow at most two
    // argument words.
    TavroWord reversed[3] = {};
    const size_t n = words.size();
    for (size_t k = 0; k < n; ++k) reversed[n - 1 - k] = words[k];
    reversed[n] = handler;
    return InterpretFrom(entry, &reversed[n]).e;
  }
  switch (words.size()) {
    case 0:
      return reinterpret_cast<N1>(entry)(handler);
    case 1:
      return reinterpret_cast<N2>(entry)(handler, words[0]);
    default:
      return reinterpret_cast<N3>(entry)(handler, words[0], words[1]);
  }
}

HandlerList* ListAt(TavroWord value) { return value == 0 ? nullptr : *reinterpret_cast<HandlerList* const*>(value); }

TavroWord ListValue(HandlerList& list, TavroWord result) {
  *reinterpret_cast<HandlerList**>(result) = &list;
  return result;
}

// The list is emptied before the first release, so code run by a release sees an empty list and
// cannot disturb this loop.
void ReleaseAll(HandlerList& list) {
  std::vector<TavroWord> items;
  items.swap(list.items);
  for (TavroWord h : items) StructDeref(h);
}

}  // namespace

HandlerList* NewHandlerList() {
  Lists().push_back(std::make_unique<HandlerList>());
  return Lists().back().get();
}

void CallHandlers(const HandlerList* list, const std::vector<TavroWord>& words) {
  if (list == nullptr || list->items.empty()) return;
  const std::vector<TavroWord> handlers = list->items;
  for (TavroWord h : handlers) StructIncref(h);
  // A failure unwinds past the releases, as it does past a script's own.
  for (TavroWord h : handlers) Invoke(h, words);
  for (TavroWord h : handlers) StructDeref(h);
}

void AppendHandler(HandlerList& list, TavroWord handler) {
  StructIncref(handler);
  list.items.push_back(handler);
}

TavroWord EventHandlerCall(TavroWord value) {
  CallHandlers(ListAt(value), {});
  return 0;
}

TavroWord IEventHandlerCall(TavroWord value, TavroWord a) {
  CallHandlers(ListAt(value), {a});
  return 0;
}

TavroWord IIEventHandlerCall(TavroWord value, TavroWord a, TavroWord b) {
  CallHandlers(ListAt(value), {a, b});
  return 0;
}

TavroWord HandlerListAddAssign(TavroWord variable, TavroWord handler) {
  if (variable == 0) NullCheckFail();
  auto*& list = *reinterpret_cast<HandlerList**>(variable);
  // The list is made at the first addition and written back to the variable. A copy taken while
  // the variable was still null stays null and does not share it.
  if (list == nullptr) list = NewHandlerList();
  if (list->neverCalled) {
    static bool said = false;
    if (!said && LogLevel >= kLogWarning) KES_LOG(kLogWarning, "a handler was added to a list the engine never calls");
    said = true;
  }
  AppendHandler(*list, handler);
  return 0;
}

TavroWord HandlerListDestroy(TavroWord) { return 0; }

TavroWord HandlerListCopy(TavroWord destination, TavroWord source) {
  *reinterpret_cast<HandlerList**>(destination) = ListAt(source);
  return destination;
}

HandlerList& TextTextHooks() {
  static HandlerList list;
  return list;
}

HandlerList& TextRenderHooks() {
  static HandlerList list;
  return list;
}

TavroWord GameTextTextHookList(TavroWord, TavroWord result) { return ListValue(TextTextHooks(), result); }

TavroWord GameTextRenderHookList(TavroWord, TavroWord result) { return ListValue(TextRenderHooks(), result); }

void AttachGameBehaviour(TavroWord behaviour) {
  // The new reference is taken before the old one is dropped, so attaching the same behaviour
  // again goes from count 1 to 2 and back, never through 0.
  StructIncref(behaviour);
  const TavroWord previous = gAttached;
  gAttached = behaviour;
  StructDeref(previous);
}

TavroWord AttachedGameBehaviour() { return gAttached; }

void ReleaseEngineHeldScripts() {
  ReleaseAll(TextRenderHooks());
  ReleaseAll(TextTextHooks());
  const TavroWord attached = gAttached;
  gAttached = 0;
  StructDeref(attached);
  std::vector<std::unique_ptr<HandlerList>> lists;
  // Swapped out first, so a list created during these releases goes into the fresh registry. The
  // old lists are freed on return, and no value pointing at them may be used after that.
  lists.swap(Lists());
  for (auto& list : lists) ReleaseAll(*list);
}
