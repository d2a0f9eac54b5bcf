#include "lua/host/child_programs.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include <lua.hpp>

#include "foundation/platform/system.h"

extern char** environ;

namespace {

// A popen stream: Lua's file handle first, as the io library reads it.
struct TPipeStream {
  luaL_Stream stream;
  pid_t pid;
};

class TSpawnSetup {
 public:
  // The child gets the signals given back at their defaults and the signal
  // mask the caller had.
  TSpawnSetup(const sigset_t& mask, const sigset_t& defaults) {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setsigmask(&attr_, &mask);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~TSpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  posix_spawn_file_actions_t* Actions() { return &actions_; }

  // 0 with the child's id, or the error number of the start.
  int Start(const char* command, pid_t& pid) {
    CloseInheritedDescriptors(actions_);
    char sh[] = "sh", dashC[] = "-c";
    char* argv[] = {sh, dashC, const_cast<char*>(command), nullptr};
    return posix_spawn(&pid, "/bin/sh", &actions_, &attr_, argv, environ);
  }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

int WaitForChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// As system(): the caller ignores SIGINT and SIGQUIT and blocks SIGCHLD
// while its child runs, so that a key press reaches the child alone and no
// handler reaps it first.
int RunLikeSystem(const char* command) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction oldInt {}, oldQuit {};
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  sigset_t childOnly, oldMask;
  sigemptyset(&childOnly);
  sigaddset(&childOnly, SIGCHLD);
  sigprocmask(SIG_BLOCK, &childOnly, &oldMask);
  // Back at their defaults in the child, unless the player ignored them
  // before.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const auto& [signal, old] : {std::pair{SIGINT, &oldInt}, std::pair{SIGQUIT, &oldQuit}}) {
    if ((old->sa_flags & SA_SIGINFO) || old->sa_handler != SIG_IGN) sigaddset(&defaults, signal);
  }
  int status;
  {
    TSpawnSetup setup(oldMask, defaults);
    pid_t pid = 0;
    // A program that cannot be started is a shell's "not found", as system()
    // reports it.
    status = setup.Start(command, pid) == 0 ? WaitForChild(pid) : W_EXITCODE(127, 0);
  }
  const int saved = errno;
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  errno = saved;
  return status;
}

int LuaExecute(lua_State* L) {
  const char* command = luaL_optstring(L, 1, nullptr);
  if (!command) {
    lua_pushboolean(L, access("/bin/sh", X_OK) == 0);
    return 1;
  }
  return luaL_execresult(L, RunLikeSystem(command));
}

int ClosePipe(lua_State* L) {
  auto* pipe = static_cast<TPipeStream*>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
  std::fclose(pipe->stream.f);
  return luaL_execresult(L, WaitForChild(pipe->pid));
}

int LuaPopen(lua_State* L) {
  const char* command = luaL_checkstring(L, 1);
  const char* mode = luaL_optstring(L, 2, "r");
  luaL_argcheck(L, (mode[0] == 'r' || mode[0] == 'w') && mode[1] == '\0', 2, "invalid mode");
  const bool reading = mode[0] == 'r';
  // The handle first, closed until its stream is there, so that a failed
  // start leaves nothing to close.
  auto* pipe = static_cast<TPipeStream*>(lua_newuserdata(L, sizeof(TPipeStream)));
  pipe->stream.f = nullptr;
  pipe->stream.closef = nullptr;
  pipe->pid = 0;
  luaL_setmetatable(L, LUA_FILEHANDLE);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return luaL_fileresult(L, 0, command);
  const int ours = reading ? ends[0] : ends[1];
  const int theirs = reading ? ends[1] : ends[0];
  sigset_t mask, none;
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  sigemptyset(&none);
  int failed = 0;
  {
    TSpawnSetup setup(mask, none);
    posix_spawn_file_actions_adddup2(setup.Actions(), theirs, reading ? STDOUT_FILENO : STDIN_FILENO);
    failed = setup.Start(command, pipe->pid);
  }
  close(theirs);
  FILE* stream = failed == 0 ? fdopen(ours, mode) : nullptr;
  if (!stream) {
    const int why = failed != 0 ? failed : errno;
    close(ours);
    if (failed == 0) WaitForChild(pipe->pid);
    errno = why;
    return luaL_fileresult(L, 0, command);
  }
  pipe->stream.f = stream;
  pipe->stream.closef = &ClosePipe;
  return 1;
}

void SetField(lua_State* L, const char* table, const char* name, lua_CFunction function) {
  lua_getglobal(L, table);
  if (lua_istable(L, -1)) {
    lua_pushcfunction(L, function);
    lua_setfield(L, -2, name);
  }
  lua_pop(L, 1);
}

}  // namespace

void ReplaceChildProgramStarts(lua_State* L) {
  SetField(L, "os", "execute", LuaExecute);
  SetField(L, "io", "popen", LuaPopen);
}
