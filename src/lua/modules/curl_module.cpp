/*
 * Gives Lua scripts a "curl" table over libcurl's easy interface: handles with options, a blocking
 * transfer and its results, and URL escaping. libcurl is reached through function pointers filled
 * at first use. A handle is a Lua userdata owning libcurl's handle, its string lists, the post
 * body and registry references to the script's callbacks. Options are stored there first; perform
 * then runs the transfer, during which libcurl calls the C callbacks and these call the Lua
 * functions. An error raised in a callback is kept in the handle until libcurl has returned.
 */
#include "lua/modules/curl_module.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>

#include "lua/host/lua_entry.h"
#include "lua/host/lua_host.h"

namespace {

// libcurl is opened at a script's first use of the module, not with the
// player: some thirty libraries come with it (its TLS, Kerberos, LDAP, RTMP
// and SSH stacks), several megabytes resident and their set-up, which a game
// that never uses curl should not pay at start-up.
struct TLibCurl {
  // decltype takes just the type from the header and makes no reference to the symbol, so the
  // program does not have to link against libcurl.
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_easy_escape) easy_escape = nullptr;
  decltype(&::curl_easy_unescape) easy_unescape = nullptr;
  decltype(&::curl_free) free = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  bool loaded = false;
  // Why loading failed; LibCurl puts it into the Lua error.
  std::string error;
};

// Gives the state without raising, loaded or not, which suits the clean-up code. call_once makes
// the attempt happen once per process, so a failed load is not tried again and its error text
// stays.
TLibCurl& LibCurlState() {
  static TLibCurl lib;
  static std::once_flag once;
  std::call_once(once, [] {
    // The soname the headers were built for.
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      // dlerror may return null, and a std::string cannot be built from that.
      const char* why = dlerror();
      lib.error = why ? why : "libcurl.so.4 not found";
      return;
    }
    bool all = true;
    // Looks up one function and casts it to the type of its slot. The remaining names are still
    // looked up after a miss, but the error keeps the first missing one, because `all` is already
    // false for the later ones.
    auto take = [&](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
      if (!slot && all) lib.error = std::string("libcurl.so.4 has no ") + name;
      all = all && slot != nullptr;
    };
    take(lib.global_init, "curl_global_init");
    take(lib.easy_init, "curl_easy_init");
    take(lib.easy_cleanup, "curl_easy_cleanup");
    take(lib.easy_setopt, "curl_easy_setopt");
    take(lib.easy_perform, "curl_easy_perform");
    take(lib.easy_getinfo, "curl_easy_getinfo");
    take(lib.easy_strerror, "curl_easy_strerror");
    take(lib.easy_escape, "curl_easy_escape");
    take(lib.easy_unescape, "curl_easy_unescape");
    take(lib.free, "curl_free");
    take(lib.slist_append, "curl_slist_append");
    take(lib.slist_free_all, "curl_slist_free_all");
    // The library stays loaded for the process either way.
    lib.loaded = all;
  });
  return lib;
}

// The loaded library, or a raise that says why there is none.
const TLibCurl& LibCurl() {
  // The returned reference is to a static object, so it stays valid for the whole process.
  const TLibCurl& lib = LibCurlState();
  if (!lib.loaded) RaiseLua("libcurl could not be loaded: %s", lib.error.c_str());
  return lib;
}

// The registry name of the metatable, by which CheckHandle tells these userdata from others.
constexpr const char* kHandleMetatable = "kesplayer.curl";

// These values index the functions and data arrays of a handle; kCallbackCount is their size.
enum TCallback { kWrite, kRead, kHeader, kProgress, kCallbackCount };

// Lives inside memory allocated by Lua, so New constructs it in place and Gc destroys it by hand.
// Lua does not move a userdata, which is why libcurl can keep its address as callback data.
struct TCurlHandle {
  CURL* curl = nullptr;
  // Same order as kListOptions. libcurl keeps the pointer to a list instead of copying it, so the
  // handle has to own it while the option is in force.
  curl_slist* lists[4] = {nullptr, nullptr, nullptr, nullptr};
  // libcurl reads the post fields when the transfer runs.
  std::string postFields;
  // Registry references of the Lua functions and their DATA values.
  int functions[kCallbackCount] = {LUA_NOREF, LUA_NOREF, LUA_NOREF, LUA_NOREF};
  // One LUA_NOREF per callback, here and above. With a new callback both initialisers have to
  // grow, since an element left out would be 0, which Unref takes for a real reference.
  int data[kCallbackCount] = {LUA_NOREF, LUA_NOREF, LUA_NOREF, LUA_NOREF};
  // The state that runs perform, and what a callback raised.
  lua_State* L = nullptr;
  // The message is copied out of Lua because the error object is popped before perform reads it.
  std::string raised;
  // Set by the first error in a callback; later callbacks of the same transfer then return at once
  // without calling Lua.
  bool failed = false;
};

// The options that take a list of strings. The position here is the index into TCurlHandle::lists.
const CURLoption kListOptions[4] = {CURLOPT_HTTPHEADER, CURLOPT_QUOTE, CURLOPT_POSTQUOTE, CURLOPT_PREQUOTE};

void Unref(lua_State* L, int& ref) {
  // A release needs no ceiling room (a finalizer may run it).
  TLuaCeilingLift lift;
  // LUA_NOREF and LUA_REFNIL own no registry slot. Resetting the reference afterwards makes a
  // second release harmless.
  if (ref != LUA_NOREF && ref != LUA_REFNIL) luaL_unref(L, LUA_REGISTRYINDEX, ref);
  ref = LUA_NOREF;
}

// Shared by close and the finalizer, and may run twice on a handle: what is released is also
// nulled or reset. The curl handle goes first because it still points to the lists and the post
// body.
void CloseHandle(lua_State* L, TCurlHandle& h) {
  // Only a handle of a loaded library holds anything of libcurl's.
  if (h.curl) LibCurlState().easy_cleanup(h.curl);
  h.curl = nullptr;
  // By reference, so that the assignment below nulls the member itself.
  for (curl_slist*& list : h.lists) {
    if (list) LibCurlState().slist_free_all(list);
    list = nullptr;
  }
  for (int i = 0; i < kCallbackCount; ++i) {
    Unref(L, h.functions[i]);
    Unref(L, h.data[i]);
  }
  h.postFields.clear();
  // clear alone may keep the buffer; this asks for the memory of a large body back while the
  // closed userdata waits for collection.
  h.postFields.shrink_to_fit();
}

TCurlHandle* CheckHandle(lua_State* L, int index) {
  return static_cast<TCurlHandle*>(luaL_checkudata(L, index, kHandleMetatable));
}

// For methods that need a live libcurl handle. After close the userdata still has its type but a
// null curl pointer, which raises here instead of reaching libcurl.
TCurlHandle* CheckOpen(lua_State* L, int index) {
  TCurlHandle* h = CheckHandle(L, index);
  if (!h->curl) RaiseLua("curl handle is closed");
  return h;
}

// Calls the callback's Lua function with its DATA value and `args` values
// pushed by `push`, protected; one result is left on success. A raise ends
// the transfer: its message waits for perform.
template <class Push>
bool CallLua(TCurlHandle& h, TCallback which, int args, Push push) {
  // Null outside perform, so a callback that libcurl makes at another time is turned away.
  lua_State* L = h.L;
  if (!L || h.failed) return false;
  // Room for the function, its DATA value and the arguments, with some to spare. lua_checkstack
  // reports failure by its result, whereas a raise here would jump through libcurl's frames.
  if (!lua_checkstack(L, args + 4)) {
    h.failed = true;
    h.raised = "curl callback: stack overflow";
    return false;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, h.functions[which]);
  // A DATA value set to nil is stored as LUA_REFNIL, and reading that key gives nil as well, so
  // the function receives nil in both cases.
  if (h.data[which] != LUA_NOREF) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, h.data[which]);
  } else {
    lua_pushnil(L);
  }
  push(L);
  // The DATA value counts as one argument beside `args`, and one result is asked for, so a
  // function returning nothing leaves nil. The protected call keeps a Lua error from unwinding
  // through libcurl.
  if (lua_pcall(L, args + 1, 1, 0) != LUA_OK) {
    // Null when the error object is neither string nor number, for instance a table.
    const char* text = lua_tostring(L, -1);
    h.raised = text ? text : "curl callback raised an error";
    h.failed = true;
    lua_pop(L, 1);
    return false;
  }
  return true;
}

// Common body of the write and header callbacks. libcurl takes a return value different from the
// offered length as an error, so 0 ends the transfer after a failed call for a block that is not
// empty.
size_t WriteOrHeader(char* bytes, size_t size, size_t count, void* user, TCallback which) {
  auto& h = *static_cast<TCurlHandle*>(user);
  const size_t length = size * count;
  if (!CallLua(h, which, 1, [&](lua_State* L) { lua_pushlstring(L, bytes, length); })) return 0;
  // A function that returns no count takes everything.
  size_t taken = length;
  // A number returned by the script is passed on as the count: 100 for a block of 100 bytes
  // continues, 40 makes libcurl stop with a write error.
  if (lua_isnumber(h.L, -1)) taken = size_t(lua_tointeger(h.L, -1));
  lua_pop(h.L, 1);
  return taken;
}

size_t OnWrite(char* bytes, size_t size, size_t count, void* user) {
  return WriteOrHeader(bytes, size, count, user, kWrite);
}
size_t OnHeader(char* bytes, size_t size, size_t count, void* user) {
  return WriteOrHeader(bytes, size, count, user, kHeader);
}

// Asks the script for upload data, giving it the room in bytes. The abort code is distinct from 0,
// which would mean a regular end of the data.
size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
  auto& h = *static_cast<TCurlHandle*>(user);
  const size_t room = size * count;
  if (!CallLua(h, kRead, 1, [&](lua_State* L) { lua_pushinteger(L, lua_Integer(room)); })) {
    return CURL_READFUNC_ABORT;
  }
  size_t length = 0;
  const char* text = lua_tolstring(h.L, -1, &length);
  if (!text) length = 0;  // nil or no string: the end of the data
  // The buffer holds no more than `room` bytes, so the copy is capped: with room for 10, a string
  // of 12 has its first 10 bytes copied.
  if (length > room) length = room;
  if (length > 0) std::memcpy(buffer, text, length);
  // The string may be released once it is off the stack, so it has to be copied before this.
  lua_pop(h.L, 1);
  return length;
}

// The script's function gets its DATA value, then download total, downloaded, upload total and
// uploaded. After a failed call the result 1 makes libcurl abort the transfer.
int OnProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  auto& h = *static_cast<TCurlHandle*>(user);
  if (!CallLua(h, kProgress, 4, [&](lua_State* L) {
        lua_pushnumber(L, double(dltotal));
        lua_pushnumber(L, double(dlnow));
        lua_pushnumber(L, double(ultotal));
        lua_pushnumber(L, double(ulnow));
      })) {
    return 1;
  }
  // Non-zero stops the transfer, as with libcurl's own callback.
  const int result = lua_isnumber(h.L, -1) ? int(lua_tointeger(h.L, -1)) : 0;
  lua_pop(h.L, 1);
  return result;
}

int New(lua_State* L) {
  // libcurl's global set-up starts its TLS library, whose pages and time a
  // game that never makes a handle should not pay at start-up; the first
  // handle does it (a failure shows as the handle's).
  const TLibCurl& lib = LibCurl();
  // A static local, so the global set-up runs once per process and before the first handle is
  // made.
  static const bool initialised = lib.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
  auto* h = static_cast<TCurlHandle*>(lua_newuserdata(L, sizeof(TCurlHandle)));
  // The object is constructed before the metatable is attached, so the finalizer cannot meet raw
  // memory. From the metatable on, a raise is covered too: the collector calls Gc, which copes
  // with a null curl pointer.
  new (h) TCurlHandle();
  luaL_setmetatable(L, kHandleMetatable);
  h->curl = LibCurl().easy_init();
  if (!h->curl) RaiseLua("curl handle could not be created");
  // Keeps libcurl from using signals for its timeouts, which would affect the whole process. The L
  // suffix matters: the function is variadic and reads a long.
  LibCurl().easy_setopt(h->curl, CURLOPT_NOSIGNAL, 1L);
  return 1;
}

// Runs the destructor because Lua frees just the memory block, not what the strings inside own.
int Gc(lua_State* L) {
  TCurlHandle* h = CheckHandle(L, 1);
  CloseHandle(L, *h);
  h->~TCurlHandle();
  return 0;
}

// Accepts a handle that is already closed, as it checks the type alone; closing twice does nothing
// the second time.
int Close(lua_State* L) {
  CloseHandle(L, *CheckHandle(L, 1));
  return 0;
}

int ListIndex(CURLoption option) {
  for (int i = 0; i < 4; ++i)
    if (kListOptions[i] == option) return i;
  return -1;
}

// The callback a function or DATA option names, or -1.
int CallbackOf(CURLoption option, bool& isData) {
  isData = true;
  switch (option) {
    case CURLOPT_WRITEDATA:
      return kWrite;
    case CURLOPT_READDATA:
      return kRead;
    case CURLOPT_HEADERDATA:
      return kHeader;
    case CURLOPT_XFERINFODATA:
      return kProgress;
    default:
      break;
  }
  isData = false;
  switch (option) {
    case CURLOPT_WRITEFUNCTION:
      return kWrite;
    case CURLOPT_READFUNCTION:
      return kRead;
    case CURLOPT_HEADERFUNCTION:
      return kHeader;
    case CURLOPT_XFERINFOFUNCTION:
      return kProgress;
    default:
      return -1;
  }
}

// Sorts the option into a group that decides how the Lua argument is converted. Callbacks and
// lists are looked for first, because their numbers also lie in the ranges tested later:
// CURLOPT_HTTPHEADER is 10023, which the string branch would otherwise take. Success returns true;
// a refusal by libcurl returns nil, message and code, while an argument of the wrong type raises.
int SetOpt(lua_State* L) {
  TCurlHandle* h = CheckOpen(L, 1);
  const auto option = CURLoption(luaL_checkinteger(L, 2));
  luaL_checkany(L, 3);
  CURLcode code = CURLE_OK;
  bool isData = false;
  const int callback = CallbackOf(option, isData);
  const int list = ListIndex(option);
  if (callback >= 0) {
    // Checked before the old reference is released, so a wrong argument leaves the previous
    // callback in place.
    if (!isData) luaL_checktype(L, 3, LUA_TFUNCTION);
    int& ref = isData ? h->data[callback] : h->functions[callback];
    Unref(L, ref);
    // luaL_ref pops the value it stores, so it gets a copy. The registry reference keeps the
    // function or DATA value alive while the script itself holds no other.
    lua_pushvalue(L, 3);
    ref = luaL_ref(L, LUA_REGISTRYINDEX);
    // libcurl's own data pointer is set to the handle, through which the C callback finds the Lua
    // function. A DATA option stays on the Lua side, so it may be set before or after its
    // function.
    if (!isData) {
      switch (callback) {
        case kWrite:
          LibCurl().easy_setopt(h->curl, CURLOPT_WRITEFUNCTION, &OnWrite);
          LibCurl().easy_setopt(h->curl, CURLOPT_WRITEDATA, h);
          break;
        case kRead:
          LibCurl().easy_setopt(h->curl, CURLOPT_READFUNCTION, &OnRead);
          LibCurl().easy_setopt(h->curl, CURLOPT_READDATA, h);
          break;
        case kHeader:
          LibCurl().easy_setopt(h->curl, CURLOPT_HEADERFUNCTION, &OnHeader);
          LibCurl().easy_setopt(h->curl, CURLOPT_HEADERDATA, h);
          break;
        case kProgress:
          LibCurl().easy_setopt(h->curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
          LibCurl().easy_setopt(h->curl, CURLOPT_XFERINFODATA, h);
          // libcurl calls the progress callback only while this option is off, and it is on by
          // default.
          LibCurl().easy_setopt(h->curl, CURLOPT_NOPROGRESS, 0L);
          break;
      }
    }
  } else if (list >= 0) {
    luaL_checktype(L, 3, LUA_TTABLE);
    curl_slist* made = nullptr;
    // Raw reads: nothing may raise while the list is being built.
    const lua_Integer count = lua_Integer(lua_rawlen(L, 3));
    for (lua_Integer i = 1; i <= count; ++i) {
      lua_rawgeti(L, 3, i);
      const char* text = lua_tostring(L, -1);
      // Numbers are accepted as text; entries of other types are left out. libcurl copies the
      // string, so the entry can be popped afterwards.
      if (text) made = LibCurl().slist_append(made, text);
      lua_pop(L, 1);
    }
    // The former list belongs to the handle and is replaced right away by the new one. An empty
    // table gives a null list, which takes the option back.
    LibCurl().slist_free_all(h->lists[list]);
    h->lists[list] = made;
    code = LibCurl().easy_setopt(h->curl, option, made);
  } else if (option == CURLOPT_POSTFIELDS || option == CURLOPT_COPYPOSTFIELDS) {
    size_t length = 0;
    const char* text = luaL_checklstring(L, 3, &length);
    // Both post options end here, since the handle keeps a copy of its own. The explicit size lets
    // the body contain zero bytes: "a\0b" is sent as 3 bytes instead of 1. The copy has to stay
    // unchanged until the transfer is over.
    h->postFields.assign(text, length);
    LibCurl().easy_setopt(h->curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(length));
    code = LibCurl().easy_setopt(h->curl, CURLOPT_POSTFIELDS, h->postFields.c_str());
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    code = LibCurl().easy_setopt(h->curl, option, curl_off_t(luaL_checknumber(L, 3)));
  } else if (option >= CURLOPTTYPE_FUNCTIONPOINT) {
    RaiseLua("curl option %d is not supported", int(option));
  } else if (option >= CURLOPTTYPE_OBJECTPOINT) {
    // libcurl copies string options.
    code = LibCurl().easy_setopt(h->curl, option, lua_isnil(L, 3) ? nullptr : luaL_checkstring(L, 3));
  } else {
    // What remains is below 10000 and takes a long: CURLOPT_TIMEOUT is 13, for example. Booleans
    // become 1 or 0.
    const long value = lua_isboolean(L, 3) ? long(lua_toboolean(L, 3)) : long(luaL_checkinteger(L, 3));
    code = LibCurl().easy_setopt(h->curl, option, value);
  }
  if (code != CURLE_OK) {
    lua_pushnil(L);
    lua_pushstring(L, LibCurl().easy_strerror(code));
    lua_pushinteger(L, code);
    return 3;
  }
  lua_pushboolean(L, 1);
  return 1;
}

// Blocks until the transfer ends. Returns true, or nil, a message and libcurl's code.
int Perform(lua_State* L) {
  TCurlHandle* h = CheckOpen(L, 1);
  // Callbacks run on the state that called perform, which need not be the one that made the
  // handle. The error fields are reset so that a failure of an earlier transfer does not show up
  // again.
  h->L = L;
  h->failed = false;
  h->raised.clear();
  const CURLcode code = LibCurl().easy_perform(h->curl);
  h->L = nullptr;
  // Both are checked, because a callback can fail without libcurl reporting an error, for instance
  // on an empty block, where the returned 0 equals the length.
  if (code == CURLE_OK && !h->failed) {
    lua_pushboolean(L, 1);
    return 1;
  }
  lua_pushnil(L);
  // The script's own error says more than libcurl's general text for an aborted transfer, so it
  // wins; the code returned with it is still libcurl's.
  if (h->failed) {
    lua_pushstring(L, h->raised.c_str());
  } else {
    lua_pushstring(L, LibCurl().easy_strerror(code));
  }
  lua_pushinteger(L, code);
  return 3;
}

int GetInfo(lua_State* L) {
  TCurlHandle* h = CheckOpen(L, 1);
  const auto info = CURLINFO(luaL_checkinteger(L, 2));
  CURLcode code = CURLE_UNKNOWN_OPTION;
  // The type of an info is part of its number, and libcurl writes through the pointer as that
  // type, so the variable has to match. CURLINFO_RESPONSE_CODE is 0x200002, and masking leaves
  // 0x200000, the long type. Types without a case keep CURLE_UNKNOWN_OPTION and give nil, message
  // and code.
  switch (info & CURLINFO_TYPEMASK) {
    case CURLINFO_STRING: {
      const char* text = nullptr;
      code = LibCurl().easy_getinfo(h->curl, info, &text);
      if (code == CURLE_OK) {
        // The text belongs to the curl handle and Lua makes its own copy. A value that is not
        // known, such as a missing content type, becomes the empty string.
        lua_pushstring(L, text ? text : "");
        return 1;
      }
      break;
    }
    case CURLINFO_LONG: {
      long value = 0;
      code = LibCurl().easy_getinfo(h->curl, info, &value);
      if (code == CURLE_OK) {
        lua_pushinteger(L, value);
        return 1;
      }
      break;
    }
    case CURLINFO_DOUBLE: {
      double value = 0;
      code = LibCurl().easy_getinfo(h->curl, info, &value);
      if (code == CURLE_OK) {
        lua_pushnumber(L, value);
        return 1;
      }
      break;
    }
    default:
      break;
  }
  lua_pushnil(L);
  lua_pushstring(L, LibCurl().easy_strerror(code));
  lua_pushinteger(L, code);
  return 3;
}

int Escape(lua_State* L) {
  size_t length = 0;
  const char* text = luaL_checklstring(L, 1, &length);
  char* escaped = LibCurl().easy_escape(nullptr, text, int(length));
  if (!escaped) RaiseLua("curl.escape failed");
  lua_pushstring(L, escaped);
  // libcurl allocated the text, so it has to be released with libcurl's own function, after Lua
  // has copied it.
  LibCurl().free(escaped);
  return 1;
}

int Unescape(lua_State* L) {
  size_t length = 0;
  const char* text = luaL_checklstring(L, 1, &length);
  // Decoding can produce zero bytes, so the length is taken from libcurl: "a%00b" gives 3 bytes,
  // where a plain string push would stop after the first.
  int outLength = 0;
  char* plain = LibCurl().easy_unescape(nullptr, text, int(length), &outLength);
  if (!plain) RaiseLua("curl.unescape failed");
  lua_pushlstring(L, plain, size_t(outLength));
  LibCurl().free(plain);
  return 1;
}

// A name in the module table and the number it stands for.
struct TConstant {
  const char* name;
  lua_Integer value;
};

// Builds the script's name and the number from one word: KES_OPT(URL) gives "OPT_URL" with
// CURLOPT_URL.
#define KES_OPT(name) \
  { "OPT_" #name, CURLOPT_##name }
// Several names may share a number: OPT_FILE and OPT_WRITEDATA are the same option, and OPT_PUT
// acts as OPT_UPLOAD. An entry needs no code of its own as long as SetOpt's groups handle its
// number.
const TConstant kOptions[] = {
    KES_OPT(URL),
    KES_OPT(PORT),
    KES_OPT(PROXY),
    KES_OPT(USERPWD),
    KES_OPT(PROXYUSERPWD),
    KES_OPT(RANGE),
    KES_OPT(READDATA),
    KES_OPT(WRITEDATA),
    KES_OPT(HEADERDATA),
    KES_OPT(WRITEFUNCTION),
    KES_OPT(READFUNCTION),
    KES_OPT(HEADERFUNCTION),
    KES_OPT(TIMEOUT),
    KES_OPT(TIMEOUT_MS),
    KES_OPT(CONNECTTIMEOUT),
    KES_OPT(CONNECTTIMEOUT_MS),
    KES_OPT(INFILESIZE),
    KES_OPT(POSTFIELDS),
    KES_OPT(POSTFIELDSIZE),
    KES_OPT(COPYPOSTFIELDS),
    KES_OPT(REFERER),
    KES_OPT(USERAGENT),
    KES_OPT(LOW_SPEED_LIMIT),
    KES_OPT(LOW_SPEED_TIME),
    KES_OPT(RESUME_FROM),
    KES_OPT(COOKIE),
    KES_OPT(HTTPHEADER),
    KES_OPT(QUOTE),
    KES_OPT(POSTQUOTE),
    KES_OPT(PREQUOTE),
    KES_OPT(COOKIEFILE),
    KES_OPT(COOKIEJAR),
    KES_OPT(CUSTOMREQUEST),
    KES_OPT(VERBOSE),
    KES_OPT(HEADER),
    KES_OPT(NOPROGRESS),
    KES_OPT(NOBODY),
    KES_OPT(FAILONERROR),
    KES_OPT(UPLOAD),
    KES_OPT(POST),
    {"OPT_PUT", CURLOPT_UPLOAD},
    KES_OPT(HTTPGET),
    KES_OPT(FOLLOWLOCATION),
    KES_OPT(MAXREDIRS),
    KES_OPT(AUTOREFERER),
    KES_OPT(SSL_VERIFYPEER),
    KES_OPT(SSL_VERIFYHOST),
    KES_OPT(CAINFO),
    KES_OPT(CAPATH),
    KES_OPT(ENCODING),
    KES_OPT(ACCEPT_ENCODING),
    KES_OPT(NOSIGNAL),
    KES_OPT(BUFFERSIZE),
    KES_OPT(HTTPAUTH),
    KES_OPT(USERNAME),
    KES_OPT(PASSWORD),
    KES_OPT(INTERFACE),
    KES_OPT(TCP_NODELAY),
    KES_OPT(FORBID_REUSE),
    KES_OPT(FRESH_CONNECT),
    KES_OPT(MAXFILESIZE),
    KES_OPT(HTTP_VERSION),
    // luacurl's names for the progress function and its value.
    {"OPT_PROGRESSFUNCTION", CURLOPT_XFERINFOFUNCTION},
    {"OPT_PROGRESSDATA", CURLOPT_XFERINFODATA},
    {"OPT_WRITEHEADER", CURLOPT_HEADERDATA},
    {"OPT_INFILE", CURLOPT_READDATA},
    {"OPT_FILE", CURLOPT_WRITEDATA},
};
#undef KES_OPT

// Scripts read the sizes and speeds as the numbers libcurl's older names give.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#define KES_INFO(name) \
  { "INFO_" #name, CURLINFO_##name }
// The entries are of string, long or double type, the three that GetInfo reads. An entry of
// another type would need a case there too.
const TConstant kInfos[] = {
    KES_INFO(EFFECTIVE_URL),
    KES_INFO(RESPONSE_CODE),
    KES_INFO(HTTP_CODE),
    KES_INFO(TOTAL_TIME),
    KES_INFO(NAMELOOKUP_TIME),
    KES_INFO(CONNECT_TIME),
    KES_INFO(PRETRANSFER_TIME),
    KES_INFO(STARTTRANSFER_TIME),
    KES_INFO(REDIRECT_TIME),
    KES_INFO(REDIRECT_COUNT),
    KES_INFO(SIZE_UPLOAD),
    KES_INFO(SIZE_DOWNLOAD),
    KES_INFO(SPEED_DOWNLOAD),
    KES_INFO(SPEED_UPLOAD),
    KES_INFO(HEADER_SIZE),
    KES_INFO(REQUEST_SIZE),
    KES_INFO(CONTENT_LENGTH_DOWNLOAD),
    KES_INFO(CONTENT_LENGTH_UPLOAD),
    KES_INFO(CONTENT_TYPE),
    KES_INFO(REDIRECT_URL),
    KES_INFO(PRIMARY_IP),
    KES_INFO(PRIMARY_PORT),
    KES_INFO(OS_ERRNO),
};
#undef KES_INFO
#pragma GCC diagnostic pop

}  // namespace

// Leaves the module table on the stack as its result and also stores it as the global "curl".
int OpenCurlModule(lua_State* L) {
  // Creates the metatable on the first call for this Lua state. On later calls the existing one is
  // pushed and left unchanged, hence the pop after the block in both cases.
  if (luaL_newmetatable(L, kHandleMetatable)) {
    const luaL_Reg methods[] = {{"setopt", &LuaEntry<&SetOpt>},
                                {"perform", &LuaEntry<&Perform>},
                                {"getinfo", &LuaEntry<&GetInfo>},
                                {"close", &LuaEntry<&Close>},
                                {nullptr, nullptr}};
    luaL_newlib(L, methods);
    // Method calls on a handle, such as h:perform(), find their function through this table.
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, &LuaEntry<&Gc>);
    lua_setfield(L, -2, "__gc");
  }
  lua_pop(L, 1);
  const luaL_Reg functions[] = {
      {"new", &LuaEntry<&New>}, {"escape", &LuaEntry<&Escape>}, {"unescape", &LuaEntry<&Unescape>}, {nullptr, nullptr}};
  luaL_newlib(L, functions);
  for (const TConstant& c : kOptions) {
    lua_pushinteger(L, c.value);
    lua_setfield(L, -2, c.name);
  }
  for (const TConstant& c : kInfos) {
    lua_pushinteger(L, c.value);
    lua_setfield(L, -2, c.name);
  }
  // lua_setglobal pops its value, so a second reference is pushed and the table itself remains to
  // be returned.
  lua_pushvalue(L, -1);
  lua_setglobal(L, "curl");
  return 1;
}
