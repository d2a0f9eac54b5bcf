#pragma once
// The method table of the object userdata: identity and place, relative
// paths, names, texts of linked text objects, objects made and removed at
// run time, a description of an object, curves, a traceback, and the field
// readers and setValue of the binding.
#include <vector>

#include "lua/host/lua_api.h"

struct TObjectMethod {
  const char* name;
  lua_CFunction function;
};

// The 38 methods in their order.
const std::vector<TObjectMethod>& ObjectMethodTable();
