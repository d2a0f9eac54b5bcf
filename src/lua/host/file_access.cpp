#include "lua/host/file_access.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "foundation/io/file_handle.h"
#include "foundation/io/paths.h"
#include "foundation/io/read_file.h"
#include "foundation/link/editor_link.h"
#include "foundation/log.h"
#include "foundation/text/tstring.h"
#include "lua/host/lua_host.h"

// Every function that Lua calls here is plain C in its shape: the C++
// objects it needs live in inner scopes or helpers that end before any call
// that can raise a Lua error (a longjmp) is made.

namespace {

// The functions the overrides replaced; runtime-library files and the
// cases the overrides leave to Lua go back to them.
struct TSavedFunctions {
  lua_CFunction ioOpen = nullptr;
  lua_CFunction doFile = nullptr;
  lua_CFunction lines = nullptr;
  lua_CFunction seek = nullptr;
  lua_CFunction read = nullptr;
  lua_CFunction write = nullptr;
  lua_CFunction close = nullptr;
  lua_CFunction gc = nullptr;
};
TSavedFunctions g_saved;

// Runs a replaced function; a state whose io library lacked it gets an error.
int CallSaved(lua_State* L, lua_CFunction saved, const char* name) {
  if (!saved) return luaL_error(L, "'%s' of the io library is not there", name);
  return saved(L);
}

struct TEngineFile {
  TFileHandle handle;
  FILE* stream = nullptr;
  int32_t number = 0;
};

std::unordered_map<FILE*, TEngineFile*>& OpenEngineFiles() {
  static std::unordered_map<FILE*, TEngineFile*> files;
  return files;
}
int32_t g_fileNumber = 0;

// ---- the stdio stream over a TFileHandle ----------------------------------

ssize_t CookieRead(void* cookie, char* buffer, size_t size) {
  auto* file = static_cast<TEngineFile*>(cookie);
  const int32_t count = size > size_t(INT32_MAX) ? INT32_MAX : int32_t(size);
  return file->handle.ReadBytes(buffer, count);
}

ssize_t CookieWrite(void* cookie, const char* buffer, size_t size) {
  auto* file = static_cast<TEngineFile*>(cookie);
  if (file->handle.IsRemote()) {
    // The editor serves files for reading only.
    errno = EROFS;
    return 0;
  }
  const int32_t count = size > size_t(INT32_MAX) ? INT32_MAX : int32_t(size);
  errno = 0;
  const int32_t written = file->handle.Write(buffer, count);
  if (written == 0 && errno == 0) errno = EIO;
  return written;
}

int CookieSeek(void* cookie, off64_t* offset, int whence) {
  auto* file = static_cast<TEngineFile*>(cookie);
  if (!file->handle.Seek(*offset, whence)) return -1;
  *offset = file->handle.Tell();
  return *offset < 0 ? -1 : 0;
}

int CookieClose(void* cookie) {
  auto* file = static_cast<TEngineFile*>(cookie);
  OpenEngineFiles().erase(file->stream);
  file->handle.Close();
  delete file;
  return 0;
}

// Opens the handle and its stream; null with `error` set when either fails.
FILE* OpenEngineStream(const char* path, const char* mode, int& error) {
  auto* file = new TEngineFile;
  file->number = ++g_fileNumber;
  const TString widePath = WideFromUtf8(path);
  errno = 0;
  const bool open = file->handle.Open(widePath, WideFromUtf8(mode));
  // A file the editor does not have is missing; the errno of the link's
  // socket calls says nothing about it.
  const bool remote = GetNetworkFiles() && GetEditorLink().IsConnected() && !IsAbsolutePath(widePath);
  error = remote || errno == 0 ? ENOENT : errno;
  KES_LOG(kLogInfo, "%s %s %x", path, mode, file->number);
  FILE* stream = nullptr;
  if (open) {
    stream = fopencookie(file, mode, cookie_io_functions_t{CookieRead, CookieWrite, CookieSeek, CookieClose});
    if (!stream) error = errno;
  }
  if (!stream) {
    file->handle.Close();
    delete file;
    return nullptr;
  }
  // Left buffered: unbuffered, stdio would ask the handle for one byte at
  // a time, one request per byte to the editor. Every use of an engine file
  // goes through the stream, so nothing reads past its buffer.
  file->stream = stream;
  OpenEngineFiles().emplace(stream, file);
  return stream;
}

bool IsEngineFile(const luaL_Stream* object) {
  return object && object->f && object->closef && OpenEngineFiles().count(object->f) != 0;
}

// Closes an engine file object; afterwards it counts as closed to Lua.
bool CloseEngineObject(luaL_Stream* object) {
  const bool ok = std::fclose(object->f) == 0;  // CookieClose forgets the handle
  object->f = nullptr;
  object->closef = nullptr;
  return ok;
}

// The closing function of an engine file object, for io.close and the
// collector's path through the io library.
int CloseEngineStream(lua_State* L) {
  auto* object = static_cast<luaL_Stream*>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
  const bool ok = std::fclose(object->f) == 0;
  object->f = nullptr;
  return luaL_fileresult(L, ok, nullptr);
}

// Lua's own test of an io.open mode: [rwa]%+?b*
bool IsValidMode(const char* mode) {
  if (*mode == '\0' || !std::strchr("rwa", *mode)) return false;
  ++mode;
  if (*mode == '+') ++mode;
  return std::strspn(mode, "b") == std::strlen(mode);
}

// Relative paths, and the console's save folder wherever it lies, are the
// engine's; other absolute paths are the runtime library's.
bool UsesEngineLayer(const char* path) { return path[0] != '/' || std::strstr(path, "/savedata0") != nullptr; }

void ReplaceField(lua_State* L, int table, const char* name, lua_CFunction with, lua_CFunction& saved) {
  table = lua_absindex(L, table);
  lua_getfield(L, table, name);
  lua_CFunction current = lua_tocfunction(L, -1);
  lua_pop(L, 1);
  if (current == with) return;
  saved = current;
  lua_pushcfunction(L, with);
  lua_setfield(L, table, name);
}

// Reads a module text through the engine's file layer and compiles it.
// 1: compiled (chunk pushed); 0: no usable text; -1: compile error (message pushed).
int CompileModuleFile(lua_State* L, const char* name) {
  std::string text = ReadFileToString((std::string(name) + ".lua").c_str());
  if (text.size() < 2) return 0;
  text += '\n';
  const std::string chunkName = std::string("@") + name;
  return luaL_loadbufferx(L, text.data(), text.size(), chunkName.c_str(), "t") == LUA_OK ? 1 : -1;
}

void RunRemoteFile(const char* name, const char* resourcesDir) {
  std::string file = name;
  if (resourcesDir && *resourcesDir) {
    const std::string dir = resourcesDir;
    for (size_t at; (at = file.find(dir)) != std::string::npos;) file.erase(at, dir.size());
  }
  if (!file.empty() && file[0] == '/') file.erase(0, 1);
  const std::string text = ReadFileToString(file.c_str());
  if (text.empty()) {
    KES_LOG(kLogWarning, "dofile: '%s' is missing or empty", file);
    return;
  }
  RunLuaScript(text.c_str(), ("@" + file).c_str());
}

}  // namespace

size_t OpenEngineFileCount() { return OpenEngineFiles().size(); }

void InstallLuaFileOverrides(lua_State* L) {
  if (!L) return;
  lua_getglobal(L, "dofile");
  const bool installed = lua_tocfunction(L, -1) == &LuaDoFile;
  lua_pop(L, 1);
  if (installed) return;

  // The engine's searcher goes before every other, the preload one included.
  if (luaL_loadstring(L, "table.insert(package.searchers, 1, ...)") == LUA_OK) {
    lua_pushcfunction(L, LuaModuleSearcher);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
      KES_LOG(kLogError, "the engine's module searcher could not be added: %s", lua_tostring(L, -1));
      lua_pop(L, 1);
    }
  } else {
    lua_pop(L, 1);
  }

  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  ReplaceField(L, -1, "dofile", LuaDoFile, g_saved.doFile);
  lua_pop(L, 1);

  if (luaL_getmetatable(L, LUA_FILEHANDLE) == LUA_TTABLE) {
    ReplaceField(L, -1, "lines", LuaFileLines, g_saved.lines);
    ReplaceField(L, -1, "seek", LuaFileSeek, g_saved.seek);
    ReplaceField(L, -1, "write", LuaFileWrite, g_saved.write);
    ReplaceField(L, -1, "read", LuaFileRead, g_saved.read);
    ReplaceField(L, -1, "close", LuaFileClose, g_saved.close);
    ReplaceField(L, -1, "__gc", LuaFileGc, g_saved.gc);
  }
  lua_pop(L, 1);

  lua_getglobal(L, "io");
  if (lua_istable(L, -1)) ReplaceField(L, -1, "open", LuaIoOpen, g_saved.ioOpen);
  lua_pop(L, 1);
}

int LuaIoOpen(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  const char* mode = luaL_optstring(L, 2, "r");
  luaL_argcheck(L, IsValidMode(mode), 2, "invalid mode");
  if (!UsesEngineLayer(path)) {
    lua_settop(L, 2);
    return CallSaved(L, g_saved.ioOpen, "open");
  }
  const char* enginePath = std::strncmp(path, "./", 2) == 0 ? path + 2 : path;
  // The object first, closed until its stream is there, so that a failed
  // allocation leaves no handle behind.
  auto* object = static_cast<luaL_Stream*>(lua_newuserdata(L, sizeof(luaL_Stream)));
  object->f = nullptr;
  object->closef = nullptr;
  luaL_setmetatable(L, LUA_FILEHANDLE);
  int error = 0;
  FILE* stream = OpenEngineStream(enginePath, mode, error);
  if (!stream) {
    errno = error;
    return luaL_fileresult(L, 0, path);
  }
  object->f = stream;
  object->closef = &CloseEngineStream;
  return 1;
}

int LuaDoFile(lua_State* L) {
  if (!GetNetworkFiles() || lua_isnoneornil(L, 1)) return CallSaved(L, g_saved.doFile, "dofile");
  const char* name = luaL_checkstring(L, 1);
  lua_getglobal(L, "localResourcesDir");
  const char* dir = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
  RunRemoteFile(name, dir);
  return 0;
}

int LuaModuleSearcher(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  const int result = CompileModuleFile(L, name);
  if (result == 0) {
    lua_pushfstring(L, "\n\tno file '%s'", name);
    return 1;
  }
  if (result < 0) return luaL_error(L, "error loading module '%s':\n\t%s", name, lua_tostring(L, -1));
  return 1;
}

int LuaFileClose(lua_State* L) {
  if (lua_isnone(L, 1)) return CallSaved(L, g_saved.close, "close");
  auto* object = static_cast<luaL_Stream*>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
  if (!IsEngineFile(object)) return CallSaved(L, g_saved.close, "close");
  // Buffered bytes are written on closing; a failure there is reported.
  return luaL_fileresult(L, CloseEngineObject(object), nullptr);
}

int LuaFileLines(lua_State* L) {
  auto* object = static_cast<luaL_Stream*>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
  if (!IsEngineFile(object)) return CallSaved(L, g_saved.lines, "lines");
  lua_pushvalue(L, 1);
  lua_pushcclosure(L, LuaFileLineIterator, 1);
  return 1;
}

int LuaFileLineIterator(lua_State* L) {
  auto* object = static_cast<luaL_Stream*>(lua_touserdata(L, lua_upvalueindex(1)));
  if (!IsEngineFile(object)) return 0;
  int c = std::getc(object->f);
  if (c == EOF) return 0;
  luaL_Buffer line;
  luaL_buffinit(L, &line);
  for (; c != EOF && c != '\n'; c = std::getc(object->f)) luaL_addchar(&line, char(c));
  luaL_pushresult(&line);
  return 1;
}

int LuaFileRead(lua_State* L) {
  auto* object = static_cast<luaL_Stream*>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
  if (!IsEngineFile(object)) return CallSaved(L, g_saved.read, "read");
  lua_Integer left = luaL_checkinteger(L, 2);
  // The buffer grows with what arrives, never to the count the script
  // asked for: a count of 2^60 costs no more than the bytes the file has.
  luaL_Buffer bytes;
  luaL_buffinit(L, &bytes);
  while (left > 0) {
    const size_t want = left < lua_Integer(LUAL_BUFFERSIZE) ? size_t(left) : size_t(LUAL_BUFFERSIZE);
    char* into = luaL_prepbuffsize(&bytes, want);
    const size_t got = std::fread(into, 1, want, object->f);
    luaL_addsize(&bytes, got);
    left -= lua_Integer(got);
    if (got < want) break;
  }
  luaL_pushresult(&bytes);
  return 1;
}

int LuaFileSeek(lua_State* L) {
  auto* object = static_cast<luaL_Stream*>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
  if (!IsEngineFile(object)) return CallSaved(L, g_saved.seek, "seek");
  return 0;  // an engine file stays where it is
}

int LuaFileWrite(lua_State* L) {
  auto* object = static_cast<luaL_Stream*>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
  if (!IsEngineFile(object)) return CallSaved(L, g_saved.write, "write");
  size_t length = 0;
  const char* text = luaL_checklstring(L, 2, &length);
  errno = 0;
  // Written through at once, so that a file that cannot take the bytes
  // says so here.
  if (std::fwrite(text, 1, length, object->f) != length || std::fflush(object->f) != 0)
    return luaL_fileresult(L, 0, nullptr);
  lua_settop(L, 1);
  return 1;
}

int LuaFileGc(lua_State* L) {
  auto* object = static_cast<luaL_Stream*>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
  if (IsEngineFile(object)) CloseEngineObject(object);
  return CallSaved(L, g_saved.gc, "__gc");
}
