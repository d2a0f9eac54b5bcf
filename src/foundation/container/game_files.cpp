/*
 * Resolves the names under which a game refers to its files. ParseContainerName splits a qualified
 * name into kind, container number and entry number, GetContainerFor finds the matching container
 * in one process-wide registry, and that container opens, loads or extracts the entry.
 * OpenFileInContainer and LoadMemoryFile treat a name without such a suffix as a path on disk.
 * OpenGameContainer must run before RegisterContainers and RegisterContainerList, which do nothing
 * unless the game file was recognised as a container. Movies stay outside this scheme: they are
 * separate files whose head is scrambled and restored in place.
 */
#include "foundation/container/game_files.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/container/composed_file.h"
#include "foundation/container/container_support.h"
#include "foundation/container/entry_codec.h"
#include "foundation/io/file.h"
#include "foundation/io/file_handle.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "foundation/text/format.h"

using container_support::ExtOf;
using container_support::FromAscii;

namespace {

using TSeries = std::vector<std::unique_ptr<TComposedFile>>;

// Written while a game loads, before other threads read it.
struct TRegistry {
  // Set from the file's first four bytes by OpenGameContainer; it gates the registration functions
  // and changes what GameFileExists tests.
  bool gameComposed = false;
  TComposedFile game;
  // Containers can be neither copied nor moved, so the series hold pointers. This also keeps an
  // element's address stable while its vector grows.
  TSeries scenes;
  TSeries characters;
  TSeries interfaces;
  TComposedFile other;
  // Qualified names count these from 1, so number 1 is element 0.
  TSeries list;
  TString movieBasePath;
  TComposedFile savegame;
};

TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

// strtol in base 10 over the text: blanks and a sign, digits up to the first
// other character, 0 without digits.
int32_t ToNumber(const TString& text) {
  // A character outside ASCII becomes '?', which ends the number. "-01" gives -1 and "00032" gives
  // 32.
  std::string narrow;
  for (char16_t c : text) narrow += c < 0x80 ? char(c) : '?';
  return int32_t(std::strtol(narrow.c_str(), nullptr, 10));
}

// Number -1 means the only container of its kind. With one element both 0 and -1 find it; with
// several, -1 finds nothing.
TComposedFile* SeriesElement(TSeries& series, int32_t number) {
  int32_t count = int32_t(series.size());
  if (number >= 0 && number < count) return series[size_t(number)].get();
  if (number == -1 && count == 1) return series[0].get();
  return nullptr;
}

// A single container uses the path as given and reads its index now; several get their number
// appended to the extension and read the index on first use. Elements stay in place whatever Open
// returns, so numbers keep matching positions. Clearing destroys the old containers, and pointers
// to them become invalid.
void MakeSeries(TSeries& series, int32_t count, const TString& path, const TString& password) {
  series.clear();
  if (count <= 0) return;
  for (int32_t i = 0; i < count; ++i) series.push_back(std::make_unique<TComposedFile>());
  if (count == 1) {
    series[0]->Open(path, password, -1);
  } else {
    for (int32_t i = 0; i < count; ++i) series[size_t(i)]->Open(path, password, i);
  }
}

// Movie 7 gets the extension "kv007" on the registered base path.
TString MoviePath(int32_t number) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "kv%03ld", long(number));
  TString path = Registry().movieBasePath;
  SetExt(path, FromAscii(buf));
  return path;
}

// The empty password suffices because the four magic bytes stand before the scrambled part. A file
// that is shorter or cannot be opened counts as no container.
bool HasKesMagic(const TString& path) {
  TFile probe;
  if (!probe.OpenWithPassword(path, TString(), 0, 4)) return false;
  TMemoryBuffer magic;
  return probe.ReadAll(magic, 4) == 4 && std::string(reinterpret_cast<const char*>(magic.GetData()), 4) == "KES3";
}

}  // namespace

// Recognises a suffix by the position of its '#' characters counted from the end.
// "face.bmp#k#-01#00032#" gives kind 0, container -1, entry 32; "#0003#000017#" after an extension
// gives list container 3, entry 17. out is left untouched when the name does not match.
bool ParseContainerName(const TString& name, TContainerRef& out) {
  const TString e = ExtOf(name);
  const size_t len = e.size();
  // At least 13 characters are needed so that c(13) stays inside the text, even for the
  // 12-character suffix.
  if (len <= 12) return false;
  auto c = [&](size_t k) { return e[len - k]; };
  auto text = [&](size_t from, size_t to) {  // c(from) down to c(to)
    return TString(e.substr(len - from, from - to + 1));
  };
  // The list number has three or four digits, putting the first '#' at 12 or 13 from the end. The
  // test of c(11) keeps out the lettered form, where that place holds the second '#'.
  if (c(1) == u'#' && (c(12) == u'#' || (c(13) == u'#' && c(11) != u'#'))) {
    TString entry = text(7, 2);
    TString list = c(13) == u'#' ? text(12, 9) : text(11, 9);
    // An 'm' in place of the first entry digit refers to the container file as a whole, so no
    // entry number is read.
    if (!entry.empty() && entry[0] == u'm') {
      out.kind = kContainerListWhole;
      out.container = ToNumber(list);
      out.entry = 0;
    } else {
      out.kind = kContainerListEntries;
      out.entry = ToNumber(entry);
      out.container = ToNumber(list);
    }
    return true;
  }
  if (c(1) == u'#' && c(13) == u'#') {
    // The position of a letter is its kind's enum value, for instance 's' at 1 for
    // kContainerScenes, so the order must follow the enum.
    static const TString kLetters = u"kscmgio";
    size_t kind = kLetters.find(c(12));
    if (kind == TString::npos) return false;
    out.entry = ToNumber(text(6, 2));
    out.container = ToNumber(text(10, 8));
    out.kind = int32_t(kind);
    return true;
  }
  return false;
}

namespace {
// The shown form of a qualified name whose container's file is `file`
// (empty when the game has not loaded it).
TString ShownEntry(const TString& name, const TContainerRef& ref, const TString& file, bool inContainer) {
  // The suffix is 13 units ("#k#-01#00032#", "#0003#000017#") or 12 ("#003#000017#").
  const TString e = ExtOf(name);
  // In a list name a '#' at 12 from the end marks the three-digit form; in the four-digit form a
  // digit stands there. The parser has already ensured that the extension is long enough.
  const size_t suffix = ref.kind != kContainerListEntries && ref.kind != kContainerListWhole ? 13
                        : e[e.size() - 12] == u'#'                                           ? 12
                                                                                             : 13;
  const TString stem = WideFromUtf8(PosixPath(TString(name.substr(0, name.size() - suffix))).c_str());
  if (ref.kind == kContainerListWhole) {
    if (!inContainer) return stem;
    return stem + (file.empty() ? TString(u" (a packed container)") : u" in " + file);
  }
  const TString entry = FormatWide(u"entry %d", ref.entry);
  if (!inContainer) return stem + u", " + entry;
  if (file.empty()) return stem + u", packed " + entry;
  // A game's project is named after the game's container.
  if (stem == file) return u"the project in " + file + u", " + entry;
  return stem + u" in " + file + u", " + entry;
}
}  // namespace

bool ShownContainerEntry(const TString& name, TString& shown) {
  TContainerRef ref;
  if (name.find(u'#') == TString::npos || !ParseContainerName(name, ref)) return false;
  const TComposedFile* container = GetContainerFor(ref);
  // Registry members exist before anything is opened, so an empty path is what marks a container
  // that is not loaded.
  const bool known = container != nullptr && !container->GetPath().empty();
  shown = ShownEntry(name, ref, known ? WideFromUtf8(PosixPath(container->GetPath()).c_str()) : TString(), true);
  return true;
}

TString ShownEntryName(const TString& name) {
  TContainerRef ref;
  if (name.find(u'#') == TString::npos || !ParseContainerName(name, ref)) return ShownPath(name);
  return ShownEntry(name, ref, TString(), false);
}

TString ShownFullName(const TString& path) {
  TString shown;
  return ShownContainerEntry(path, shown) ? shown : GetFullName(path);
}

// The registry keeps ownership of the result. Movies end in the default branch because they have
// no container object; GetMovieFilePath builds their path.
TComposedFile* GetContainerFor(const TContainerRef& ref) {
  TRegistry& r = Registry();
  switch (ref.kind) {
    case kContainerGame:
      return &r.game;
    case kContainerSavegame:
      return &r.savegame;
    case kContainerOther:
      return &r.other;
    case kContainerScenes:
      return SeriesElement(r.scenes, ref.container);
    case kContainerCharacters:
      return SeriesElement(r.characters, ref.container);
    case kContainerInterfaces:
      return SeriesElement(r.interfaces, ref.container);
    case kContainerListEntries:
    case kContainerListWhole:
      if (ref.container >= 1 && ref.container <= int32_t(r.list.size())) return r.list[size_t(ref.container - 1)].get();
      return nullptr;
    default:
      return nullptr;
  }
}

bool GameFileExists(const TString& name) {
  // For a composed game only the form of the name is tested and no index is consulted, so true
  // does not prove that the entry exists.
  if (Registry().gameComposed) return name.find(u'#') != TString::npos;
  return FileExists(name);
}

TComposedEntry* GetContainerEntry(const TString& name) {
  TContainerRef ref;
  if (!ParseContainerName(name, ref)) return nullptr;
  TComposedFile* container = GetContainerFor(ref);
  if (!container) return nullptr;
  return container->GetEntry(ref.entry);
}

namespace {
// A qualified name's entry through `load` (open as a range or load into
// memory), with the error lines both readers share.
template <typename Load>
bool LoadQualifiedEntry(const TString& name, const TContainerRef& ref, Load load) {
  TComposedFile* container = GetContainerFor(ref);
  if (!container) {
    KES_LOG(kLogError, u"Could not find container for file '%s'", ShownPath(name));
    return false;
  }
  bool ok = load(*container);
  if (!ok)
    KES_LOG(kLogError, u"Could not open file '%s' in container '%s'", ShownEntryName(name),
            ShownPath(container->GetPath()));
  return ok;
}
}  // namespace

bool OpenFileInContainer(TFile& file, const TString& name) {
  TContainerRef ref;
  // A name that parses as qualified is never tried on disk, even if its container is missing.
  if (ParseContainerName(name, ref)) {
    return LoadQualifiedEntry(name, ref, [&](TComposedFile& c) { return c.OpenEntry(file, name, ref.entry); });
  }
  if (name.empty()) return false;
  file.SetEntryName(name);
  bool ok = file.OpenForRead(name);
  if (!ok) KES_LOG(kLogError, u"%s could not be opened", ShownPath(name));
  return ok;
}

bool LoadMemoryFile(TMemoryFile& out, const TString& name) {
  TContainerRef ref;
  if (ParseContainerName(name, ref)) {
    return LoadQualifiedEntry(name, ref, [&](TComposedFile& c) { return c.LoadEntryToMemory(out, name, ref.entry); });
  }
  TFileHandle handle;
  if (!handle.OpenKind(name, kOpenRead)) {
    KES_LOG(kLogError, u"Could not open file '%s'", ShownPath(name));
    return false;
  }
  int64_t size = handle.GetSize();
  // The memory file's length is a signed 32-bit value, so larger files are refused before the
  // cast.
  if (size < 0 || size > INT32_MAX || !out.Allocate(int32_t(size))) {
    KES_LOG(kLogError, u"Memory for memory file '%s' with length %lld could not be reserved", ShownPath(name), size);
    return false;
  }
  int64_t got = 0;
  while (got < size) {
    int32_t n = handle.Read(out.GetBuffer() + got, int32_t(size - got));
    if (n <= 0) break;
    got += n;
  }
  handle.Close();
  if (got < size) {
    // Frees the partly filled buffer so that the caller cannot take it for the whole file.
    out.Free();
    KES_LOG(kLogError, u"Could not read file '%s': %lld of %lld bytes arrived", ShownPath(name), got, size);
    return false;
  }
  return true;
}

bool ExtractToTempFile(const TString& name, const TString& fileName, TString& outPath) {
  TContainerRef ref;
  if (!ParseContainerName(name, ref)) return false;
  TComposedFile* container = GetContainerFor(ref);
  if (!container) return false;
  // The extension keeps its dot so the copy is recognised by its type.
  TString ext = GetExt(fileName);
  // "clip.avi" yields ".avi"; a name without an extension keeps an empty one rather than a lone
  // dot.
  if (!ext.empty()) ext = u"." + ext;
  return container->ExtractEntryToTempFile(ref.entry, outPath, GetName(fileName), ext);
}

bool OpenGameContainer(const TString& path, const TString& password) {
  // The flag is set before Open and keeps its value if Open fails, so it tells what the file looks
  // like and not whether its index could be read.
  Registry().gameComposed = HasKesMagic(path);
  return Registry().game.Open(path, password, -1);
}

bool IsComposedFile(const TString& path) { return HasKesMagic(path); }

bool IsGameFileComposed() { return Registry().gameComposed; }

TComposedFile& GetGameContainer() { return Registry().game; }

TComposedFile& GetSavegameContainer() { return Registry().savegame; }

void RegisterContainers(const TString& password, int32_t otherCount, const TString& otherPath, int32_t sceneCount,
                        const TString& scenePath, int32_t characterCount, const TString& characterPath,
                        int32_t interfaceCount, const TString& interfacePath, int32_t movieCount,
                        const TString& movieBasePath) {
  // A count of zero leaves the earlier containers of that kind registered; replacing a game
  // therefore needs ReleaseContainers for the series.
  TRegistry& r = Registry();
  if (!r.gameComposed) return;
  if (otherCount > 0) r.other.Open(otherPath, password, -1);
  if (sceneCount > 0) MakeSeries(r.scenes, sceneCount, scenePath, password);
  if (characterCount > 0) MakeSeries(r.characters, characterCount, characterPath, password);
  if (interfaceCount > 0) MakeSeries(r.interfaces, interfaceCount, interfacePath, password);
  if (movieCount > 0) r.movieBasePath = movieBasePath;
}

void RegisterContainerList(const TString& password, const std::vector<TString>& paths) {
  TRegistry& r = Registry();
  if (!r.gameComposed) return;
  r.list.clear();
  for (const TString& path : paths) {
    r.list.push_back(std::make_unique<TComposedFile>());
    // Each path gets an element even if opening fails, since names refer to the list by position.
    // With part -2 the index is read on first use.
    r.list.back()->Open(path, password, -2);
  }
}

// Drops only the three numbered series, and pointers obtained from them become invalid. The game,
// other, savegame and list containers and the movie path remain.
void ReleaseContainers() {
  TRegistry& r = Registry();
  r.scenes.clear();
  r.characters.clear();
  r.interfaces.clear();
}

bool OpenSavegameContainer(const TString& path, const TString& password) {
  return Registry().savegame.Open(path, password, -1);
}

bool GetMovieFilePath(const TString& name, TString& outPath) {
  TContainerRef ref;
  if (!ParseContainerName(name, ref)) return false;
  TRegistry& r = Registry();
  // A whole list container serves as the movie file itself, so its own path is returned. For a
  // numbered movie the path is built without checking that the file exists.
  if (ref.kind == kContainerListWhole && ref.container >= 1 && ref.container <= int32_t(r.list.size())) {
    outPath = r.list[size_t(ref.container - 1)]->GetPath();
    return true;
  }
  if (ref.kind == kContainerMovies && ref.container >= 0) {
    outPath = MoviePath(ref.container);
    return true;
  }
  return false;
}

// Toggles the scrambling in the movie file on disk, so playing must be followed by
// RestoreMovieFile with the same password. outPath is set even when the toggling fails.
bool PrepareMovieFile(const TString& name, TString& outPath, const TString& password) {
  TContainerRef ref;
  if (!ParseContainerName(name, ref) || ref.kind != kContainerMovies || ref.container < 0) return false;
  outPath = MoviePath(ref.container);
  return ToggleFileHeadScramble(outPath, password);
}

bool RestoreMovieFile(const TString& name, const TString& password) {
  TString path;
  // The restoring step is the same XOR; calling it without a preceding PrepareMovieFile would
  // leave the file in the opposite state.
  return PrepareMovieFile(name, path, password);
}

bool ToggleFileHeadScramble(const TString& path, const TString& password) {
  TFileHandle handle;
  // Mode "r+b" allows rewriting in place without truncating; the rest of the file is not touched.
  if (!handle.Open(path, u"r+b")) return false;
  uint8_t head[entry_codec::kHeadBytes];
  int32_t got = 0;
  while (got < int32_t(sizeof head)) {
    int32_t n = handle.Read(head + got, int32_t(sizeof head) - got);
    if (n <= 0) break;
    got += n;
  }
  if (got <= 0) {
    handle.Close();
    return false;
  }
  // A file shorter than the head is processed up to its length, and the same count is written
  // back, so the size never changes.
  ApplyPasswordXorBytes(head, uint32_t(got), password);
  // Returns to the start, because the reads above moved the position past the bytes to be
  // replaced.
  handle.Seek(0, SEEK_SET);
  bool ok = handle.Write(head, got) == got;
  // Flush comes first in the condition so that it runs even after a short write, and its failure
  // is noticed before the handle is closed.
  ok = handle.Flush() && ok;
  handle.Close();
  return ok;
}
