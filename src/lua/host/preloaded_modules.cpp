#include "lua/host/preloaded_modules.h"

#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "foundation/io/read_file.h"

namespace {

// LuaSocket's own texts, as the installed lua-socket package has them. Its
// http and smtp modules require socket.headers, so that one comes too.
const TPreloadedModule kModules[] = {
    {"socket", "socket.lua", "socket.lua"},
    {"socket.ftp", "socket/ftp.lua", "socket/ftp.lua"},
    {"socket.http", "socket/http.lua", "socket/http.lua"},
    {"socket.smtp", "socket/smtp.lua", "socket/smtp.lua"},
    {"socket.tp", "socket/tp.lua", "socket/tp.lua"},
    {"socket.url", "socket/url.lua", "socket/url.lua"},
    {"socket.headers", "socket/headers.lua", "socket/headers.lua"},
    {"ltn12", "socket/ltn12.lua", "ltn12.lua"},
    {"mime", "socket/mime.lua", "mime.lua"},
    // The debugger's client is built into the player; scripts that require
    // it get an empty module.
    {"mobdebug", "mobdebug.lua", nullptr},
};

std::string& ModuleDir() {
  static std::string dir = KES_LUA_MODULE_DIR;
  return dir;
}

enum class TCompile { kCompiled, kNoText, kError };

// Pushes the compiled chunk, or on kError the compiler's message. Holds its
// text only here, so nothing of C++ is alive when the caller raises.
TCompile CompileModule(lua_State* L, const TPreloadedModule& module, std::string& path) {
  std::string text;
  if (module.file) {
    path = ModuleDir() + "/" + module.file;
    if (!ReadLocalFile(path, text)) return TCompile::kNoText;
  }
  if (luaL_loadbufferx(L, text.data(), text.size(), module.chunkName, "t") != LUA_OK) return TCompile::kError;
  return TCompile::kCompiled;
}

// Called by require with the module name and the loader data: compiles the
// text, runs it with those arguments and returns its one result.
template <size_t I>
int LoadPreloadedModule(lua_State* L) {
  const int arguments = lua_gettop(L);
  char message[1024] = "";
  TCompile result;
  {
    std::string path;
    result = CompileModule(L, kModules[I], path);
    if (result == TCompile::kNoText)
      std::snprintf(message, sizeof message, "module '%s': its text '%s' cannot be read", kModules[I].name,
                    path.c_str());
  }
  if (result == TCompile::kError) return lua_error(L);  // the compiler's message
  if (result == TCompile::kNoText) return luaL_error(L, "%s", message);
  lua_insert(L, 1);
  lua_call(L, arguments, 1);
  return 1;
}

template <size_t... I>
constexpr auto MakeLoaders(std::index_sequence<I...>) {
  return std::array<lua_CFunction, sizeof...(I)>{&LoadPreloadedModule<I>...};
}

}  // namespace

const TPreloadedModule* PreloadedModules(size_t& count) {
  count = std::size(kModules);
  return kModules;
}

void AddPreloadedModules(lua_State* L, int preloadIndex) {
  static constexpr auto kLoaders = MakeLoaders(std::make_index_sequence<std::size(kModules)>());
  preloadIndex = lua_absindex(L, preloadIndex);
  for (size_t i = 0; i < std::size(kModules); ++i) {
    lua_pushcfunction(L, kLoaders[i]);
    lua_setfield(L, preloadIndex, kModules[i].name);
  }
}

const char* GetLuaModuleDir() { return ModuleDir().c_str(); }
void SetLuaModuleDir(const char* dir) { ModuleDir() = dir ? dir : ""; }
