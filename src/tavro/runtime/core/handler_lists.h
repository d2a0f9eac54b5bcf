#pragma once
// Handler lists (EventHandler with none, IEventHandler with one and
// IIEventHandler with two argument words), the two process-wide text-hook
// lists, and the slot of the behaviour attached to the game.
//
// A handler-list value is one word: a pointer to a list, shared by every
// copy of the value. The run time owns the lists: they live until the
// scripts are unloaded, which releases every handler they hold.
#include <cstdint>
#include <vector>

#include "tavro/compiler/tavro_word.h"

struct HandlerList {
  std::vector<TavroWord> items;  // one strong reference each
  // A list the engine never calls (Kes.MainLoop): the first handler added
  // says so.
  bool neverCalled = false;
};

// A new empty list owned by the run time.
HandlerList* NewHandlerList();
// Invokes each handler (virtual operation 1 of a function object) with the
// words, over a copy that holds a reference to each: a handler that adds
// or removes handlers changes the next call, not this one.
void CallHandlers(const HandlerList* list, const std::vector<TavroWord>& words);
// Takes a strong reference and appends.
void AppendHandler(HandlerList& list, TavroWord handler);

// The natives. A list value travels by address (a value class of one word).
TavroWord EventHandlerCall(TavroWord value);
TavroWord IEventHandlerCall(TavroWord value, TavroWord a);
TavroWord IIEventHandlerCall(TavroWord value, TavroWord a, TavroWord b);
// `+=`: the address of the variable and the handler (or hook).
TavroWord HandlerListAddAssign(TavroWord variable, TavroWord handler);
// Value callbacks: destruction leaves the list; copying copies the word.
TavroWord HandlerListDestroy(TavroWord value);
TavroWord HandlerListCopy(TavroWord destination, TavroWord source);

// The text hooks: the lists the text display calls, and the getters of
// Game.TextTextHook and Game.TextRenderHook (receiver, result storage).
HandlerList& TextTextHooks();
HandlerList& TextRenderHooks();
TavroWord GameTextTextHookList(TavroWord game, TavroWord result);
TavroWord GameTextRenderHookList(TavroWord game, TavroWord result);

// The behaviour attached to the game: one strong reference, the previous
// one released.
void AttachGameBehaviour(TavroWord behaviour);
TavroWord AttachedGameBehaviour();

// What the engine holds of the scripts, released in unloading order: the
// render hooks, the text hooks, the attached behaviour, then the handler
// lists with their handlers.
void ReleaseEngineHeldScripts();
