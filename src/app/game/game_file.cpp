#include "app/game/game_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "app/game/engine_hooks.h"
#include "foundation/container/composed_file.h"
#include "foundation/container/container_passwords.h"
#include "foundation/container/game_files.h"
#include "foundation/io/file_handle.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "foundation/text/format.h"
#include "foundation/text/text_convert.h"
#include "objectmodel/database.h"
#include "objectmodel/project_reader.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

namespace id = schema::id;

namespace {

TString Lower(TString s) {
  for (char16_t& c : s) {
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  }
  return s;
}

// Opening a FIFO for reading waits for a writer, and a device may never
// end; a folder has no bytes. So a game path that names anything but a
// regular file is refused before it is opened. A path that names nothing
// here is left to the opening, which may find it over the editor link.
bool NotARegularFile(const TString& path) {
  const std::string posix = ResolvePath(path);
  struct stat st;
  if (posix.empty() || ::stat(posix.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return false;
  const char* kind = S_ISDIR(st.st_mode)                          ? "a folder"
                     : S_ISFIFO(st.st_mode)                       ? "a FIFO"
                     : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                  : "not a file";
  KES_LOG(kLogError, "The game file %s is %s, not a regular file", posix, kind);
  return true;
}

}  // namespace

std::string ReadGameFileMagic(const TString& path) {
  TFileHandle file;
  char magic[4];
  if (!file.OpenKind(path, kOpenRead) || file.Read(magic, 4) != 4) return "EOF_";
  return std::string(magic, 4);
}

TGameFileKind GameFileKindOf(const TString& path, const std::string& magic) {
  const TString ext = Lower(GetExt(path));
  if (ext == u"kes" || ext == u"exe" || magic == "KES3") return TGameFileKind::kComposed;
  if (ext == u"xod" || magic.compare(0, 4, "<?xm") == 0) return TGameFileKind::kXmlProject;
  if (ext == u"xob" || magic == "KBIN") return TGameFileKind::kBinaryProject;
  return TGameFileKind::kUnrecognised;
}

TString ComposedProjectPath(const TString& path, int32_t entryCount) {
  const int32_t last = entryCount > 0 ? entryCount - 1 : 0;
  // The extension part becomes "<ext>#k#-01#NNNNN#"; a name without one
  // gets the suffix after a dot, as the container's entries are named.
  TString qualified = path;
  SetExt(qualified, FormatWide(u"%s#k#-01#%05ld#", GetExt(path).c_str(), long(last)));
  return qualified;
}

bool IsAbsoluteGamePath(const TString& path) {
  return !path.empty() && (path[0] == u'/' || path[0] == u'\\');
}

TString ResolveGamePath(const TString& path, bool networkFiles, const TString& dataDir) {
  if (path.empty() || networkFiles) return path;
  // A path from a Linux command line has forward slashes; the game path is
  // held in backslash form, which the folder change after opening needs.
  if (IsAbsoluteGamePath(path)) return CanonicalizePath(path);
  TString joined = dataDir;
  if (!joined.empty() && joined.back() != u'\\' && joined.back() != u'/') joined += u'\\';
  joined += path;
  return CanonicalizePath(joined);
}

TString GamePathFromCurrentFolder(const TString& path, const TString& currentFolder) {
  if (path.empty() || IsAbsoluteGamePath(path) || currentFolder.empty()) return path;
  TString joined = currentFolder;
  if (joined.back() != u'\\' && joined.back() != u'/') joined += u'\\';
  joined += path;
  struct stat st;
  if (::stat(ResolvePath(joined).c_str(), &st) != 0) return path;
  return CanonicalizePath(joined);
}

std::string WhyGameFileDoesNotOpen(const TString& path, const TString& password, const std::string& typed,
                                   const std::vector<TLookedInFolder>& lookedIn) {
  if (path.empty()) return "No game file was given";
  const std::string posix = ResolvePath(path);
  struct stat st;
  if (::stat(posix.c_str(), &st) != 0) {
    // The resolved path is only the last of the places tried: the user
    // recognises the name they typed and wants to know where it was sought.
    if (typed.empty() || lookedIn.empty()) return "The game file " + posix + " was not found";
    std::string why = "The game file " + typed + " was not found; it was looked for in ";
    for (size_t i = 0; i < lookedIn.size(); ++i) {
      if (i > 0) why += i + 1 == lookedIn.size() ? " and " : ", ";
      why += lookedIn[i].path + " (" + lookedIn[i].what + ")";
    }
    return why;
  }
  if (S_ISDIR(st.st_mode)) return posix + " is a folder, not a game file";
  if (!S_ISREG(st.st_mode)) return posix + " is not a regular file";
  const std::string magic = ReadGameFileMagic(path);
  const TGameFileKind kind = GameFileKindOf(path, magic);
  if (kind == TGameFileKind::kUnrecognised) {
    return posix + " is not a game file (neither a packed game nor a project file)";
  }
  if (kind == TGameFileKind::kComposed) {
    TComposedFile container;
    if (!container.Open(path, password, -1))
      return posix + " cannot be opened as a packed game: " + container.GetIndexFailure();
    if (container.GetEntryCount() <= 0) return posix + " cannot be opened as a packed game: it holds no entries";
  }
  return std::string();
}

bool ReadLoadingSettings(const TKestralune& db, TLoadingSettings& out) {
  TKesObjRefList loadings;
  if (!db.GetTableObjects(schema::table::Loadings, loadings, true) || loadings.empty()) return false;
  const TKesObjRef& loading = loadings[0];
  out.background = loading.GetSprite(id::LoadingSprite);
  out.status = loading.GetSprite(id::LoadingStatusSprite);
  out.statusPosition = out.status.GetPosition();
  out.cover = !loading.GetBool(id::LoadingStatusCover);
  out.music = loading.GetPath(id::LoadingMusic);
  return true;
}

void RegisterFurtherContainers(const TKesObjRef& game, const TString& password) {
  TStringList names;
  game.GetStrs(id::GameContainers, names);
  // The previous game's containers give way to this game's.
  ReleaseContainers();
  std::vector<TString> paths;
  for (const TCompactString& name : names) paths.push_back(name.ToWide());
  RegisterContainerList(password, paths);
  if (!names.empty()) return;
  RegisterContainers(password, game.GetInt(id::GameGameComposedFiles), game.GetPath(id::GameGameComposedFile),
                     game.GetInt(id::GameSceneComposedFiles), game.GetPath(id::GameSceneComposedFile),
                     game.GetInt(id::GameCharacterComposedFiles), game.GetPath(id::GameCharacterComposedFile),
                     game.GetInt(id::GameInterfaceComposedFiles), game.GetPath(id::GameInterfaceComposedFile),
                     game.GetInt(id::GameMovieComposedFiles), game.GetPath(id::GameMovieComposedFile));
}

bool OpenGameFileInto(TKestralune& db, const TString& path, bool networkFiles, const TString& dataDir,
                      TOpenedGameFile& out) {
  out = TOpenedGameFile();
  out.gamePath = ResolveGamePath(path, networkFiles, dataDir);
  if (out.gamePath.empty() || NotARegularFile(out.gamePath)) return false;
  const std::string magic = ReadGameFileMagic(out.gamePath);
  out.kind = GameFileKindOf(out.gamePath, magic);
  out.projectPath = out.gamePath;
  if (out.kind == TGameFileKind::kComposed) {
    out.password = GetGameDataPassword();
    if (!OpenGameContainer(out.gamePath, out.password)) return false;
    out.projectPath = ComposedProjectPath(out.gamePath, GetGameContainer().GetEntryCount());
  }
  if (!FileExists(out.gamePath)) return false;
  SetCwd(out.gamePath);
  // The first phase is enough here: the whole game is read once, by the
  // loading that follows.
  if (!db.Load(out.projectPath, out.password, false, kLoadPhaseFirst, nullptr, nullptr, nullptr)) return false;
  if (out.kind == TGameFileKind::kComposed) RegisterFurtherContainers(db.GetGameObject(), GetGameDataPassword());
  return true;
}

namespace {

// Reads the game file's project into `db` up to `phase`; a composed game's
// project goes through a private temporary file, so the registered
// containers stay as they are, and the reader's database is put back.
bool ReadProjectApart(const TString& path, int32_t phase, TKestraluneGame& db) {
  if (path.empty() || NotARegularFile(path) || !FileExists(path)) return false;
  TKestralune* const reader = TProjectFileReader::GetDatabase();
  bool reads = false;
  if (GameFileKindOf(path, ReadGameFileMagic(path)) != TGameFileKind::kComposed) {
    reads = db.Load(path, TString(), false, phase, nullptr, nullptr, nullptr);
    TProjectFileReader::SetDatabase(reader);
    return reads;
  }
  TComposedFile container;
  if (!container.Open(path, GetGameDataPassword(), -1) || container.GetEntryCount() <= 0) return false;
  TMemoryBuffer content;
  if (!container.LoadEntryContent(container.GetEntryCount() - 1, content)) return false;
  std::string scratch = PosixPath(GetTempDir()) + "/kes-project-XXXXXX";
  const int fd = mkostemp(scratch.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool written = true;
  for (int32_t done = 0; done < content.GetLength();) {
    const ssize_t n = write(fd, content.GetData() + done, size_t(content.GetLength() - done));
    if (n <= 0) {
      written = false;
      break;
    }
    done += int32_t(n);
  }
  close(fd);
  if (written) {
    TString wide;
    Utf8ToWide(wide, scratch.c_str());
    reads = db.Load(wide, TString(), false, phase, nullptr, nullptr, nullptr);
    TProjectFileReader::SetDatabase(reader);
  }
  unlink(scratch.c_str());
  return reads;
}

}  // namespace

bool CheckGameFileReadable(const TString& path) {
  TKestraluneGame db;
  return ReadProjectApart(path, kLoadPhaseFirst, db);
}

bool GameFileHasScene(const TString& path, const TObjectId& scene) {
  TKestraluneGame db;
  if (!ReadProjectApart(path, kLoadPhaseSingle, db)) return false;
  return scene.IsNone() || (scene.GetTableIndex() == schema::table::Scenes && db.FindObject(scene) != nullptr);
}

bool GameFileBeside(const TString& gamePath, const TString& name, TString& outPath) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name) {
    if (c == u'/' || c == u'\\' || c == u':' || c == 0) return false;
  }
  outPath = GetPath(gamePath) + name;
  return true;
}
