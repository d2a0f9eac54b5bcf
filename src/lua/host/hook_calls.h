#pragma once
// Engine code asking scripts: a Lua function named by a global or held by a
// registry reference is called with typed arguments, and its results are
// checked against the kinds the caller declared in the result values.
// debugfunc is always the message handler; every call leaves the stack as
// it found it and the script context name empty.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "lua/host/script_value.h"
#include "objectmodel/object_ref.h"

// The values of one call, in order; a view that allocates nothing, made from
// a braced list ({&a, &b}, alive for the call) or a vector.
class TScriptValueList {
 public:
  // The list's array lives to the end of the call that the braced list is an
  // argument of, which is as long as the view is used.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winit-list-lifetime"
#endif
  TScriptValueList(std::initializer_list<TScriptValue*> values) : data_(values.begin()), size_(values.size()) {}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  TScriptValueList(const std::vector<TScriptValue*>& values) : data_(values.data()), size_(values.size()) {}
  TScriptValue* const* begin() const { return data_; }
  TScriptValue* const* end() const { return data_ + size_; }
  TScriptValue* operator[](size_t i) const { return data_[i]; }
  size_t size() const { return size_; }

 private:
  TScriptValue* const* data_;
  size_t size_;
};

// True when the call ran and every result had its declared kind. A result
// that does not fit keeps what the caller put in it.
bool CallHookFunction(const char* name, const TScriptValueList& args, const TScriptValueList& results);
bool CallHookReference(int32_t reference, const TScriptValueList& args, const TScriptValueList& results);
bool CallHookWithObject(const char* name, const TKesObjRef& object);
