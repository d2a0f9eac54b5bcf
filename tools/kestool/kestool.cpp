// kestool: builds, lists and unpacks KES3 containers; converts and lists
// the game's project files and savegames.
//
//   kestool pack OUT.kes [--password P] [--kind K] FILE[:FLAGS]...
//   kestool list C.kes [--password P] [--savegame]
//   kestool extract C.kes N OUT [--password P] [--savegame] [--raw]
//   kestool convert IN OUT [--xml|--binary] [--savegame|--project] [--entry N] [--password P]
//   kestool dump FILE [TABLE [OBJECT]] [--savegame|--project] [--entry N] [--password P]
//   kestool validate FILE [--savegame|--project] [--entry N] [--password P]
//   kestool tavro SOURCE OUT
//   kestool reference OUT.md
//
// With --entry, IN or FILE is a container and N the entry that holds the
// project file or savegame.
// A FILE that is a folder stands for every file under it, in the order of
// their paths. A game container (kind 0) must end with its project, which is
// packed with its file names turned into the names of the entries that hold
// those files (a skeleton's JSON in its container form, with its atlas), and
// only in a form the player reads a project from. Without --password the game-data password's default is used,
// with --savegame the savegames' default; --password "" means none. Listings go to standard output and nothing else
// does: the log's lines are sent to standard error.
//
// tavro compiles a Tavro source into the code text of a game's script block
// (field 903): the tree creator builds its classes, the compiler checks them
// against the run time's built-in declarations and writes their stored form
// to OUT. Errors are listed as "SOURCE:LINE:COLUMN: error: message" and
// nothing is written.
//
// pack and validate compile a script block whose code names a Tavro source
// ("tavro:NAME.tav", relative to the project) as tavro does; pack puts the
// code text into the packed project, and a source that does not compile
// stops it. validate loads a project as the player does, its warnings on
// standard error, and names the files the project names that are not
// there, the Lua texts that do not compile and the listed script blocks
// without code; reference writes the author's reference (reference.h).
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "foundation/container/composed_file.h"
#include "foundation/container/container_passwords.h"
#include "foundation/container/game_files.h"
#include "foundation/io/file.h"
#include "foundation/io/file_handle.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/io/paths.h"
#include "foundation/io/read_file.h"
#include "foundation/log.h"
#include "foundation/text/tstring.h"
#include "objectmodel/project_tools.h"
#include "pack_project.h"
#include "project_checks.h"
#include "reference.h"
#include "schema/game_database.h"
#include "tavro_source.h"

namespace {

FILE* g_listing = stdout;

// The usage text, on `out`; `status` is the exit code.
int Usage(FILE* out = stderr, int status = 2) {
  std::fprintf(out,
               "usage:\n"
               "  kestool pack OUT.kes [--password P] [--kind K] FILE[:FLAGS]...\n"
               "  kestool list C.kes [--password P] [--savegame]\n"
               "  kestool extract C.kes N OUT [--password P] [--savegame] [--raw]\n"
               "  kestool convert IN OUT [--xml|--binary] [--savegame|--project] [--entry N] [--password P]\n"
               "  kestool dump FILE [TABLE [OBJECT]] [--savegame|--project] [--entry N] [--password P]\n"
               "  kestool validate FILE [--savegame|--project] [--entry N] [--password P]\n"
               "  kestool tavro SOURCE OUT\n"
               "  kestool reference OUT.md\n"
               "FLAGS is the entry flag word in decimal: 1 compressed, 2 scrambled,\n"
               "4 first 300 bytes scrambled, 8 picture header scrambled, 16 chunked,\n"
               "32 size taken when written, 64 followed by FILE.tsv.\n"
               "A FILE that is a folder packs every file under it, sorted by path.\n"
               "The player reads a game's last entry as its project: the last FILE of a game\n"
               "container (--kind 0, the default) is a project (.xod, .xml), stored plain or\n"
               "scrambled (2), or chunked (16) and then also compressed (1) or head-scrambled (4).\n"
               "The packed project names each file it names by the entry that holds it; a\n"
               "file it names that is not packed is a warning. A script block whose code is\n"
               "\"tavro:NAME.tav\" gets that source (beside the project) compiled into the packed\n"
               "project; an error stops the pack. Pack checks no Lua, behaviours or empty blocks\n"
               "(validate does). Another --kind packs any files.\n"
               "Without --password the game data's default password is used; with --savegame\n"
               "(list, extract) the player's savegame password.\n"
               "convert writes the binary form when OUT ends in .xob, else XML; a savegame\n"
               "is told by its XML root (binary ones need --savegame).\n"
               "validate loads FILE as the player does and lists each value, attribute and\n"
               "link the player would take silently, each file it names that is not there,\n"
               "each Lua text that does not compile and each script block without code; it\n"
               "fails when the reader reports an error (a part of the project is then left out),\n"
               "the first scene is missing or a block's Tavro source does not compile.\n"
               "reference writes the author's reference (commands, execution types, fixed values,\n"
               "how values are written, fields).\n");
  return status;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "kestool: %s\n", message.c_str());
  return 1;
}

bool ParseNumber(const std::string& text, uint64_t limit, uint64_t& out) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  if (v > limit) return false;
  out = v;
  return true;
}

struct Options {
  std::vector<std::string> positional;
  bool hasPassword = false;
  std::string password;
  bool hasKind = false;
  std::string kind;
  bool raw = false;
  bool xml = false, binary = false, savegame = false, project = false;
  bool hasEntry = false;
  std::string entry;
};

// Options may stand anywhere after the command.
bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--password" || a == "--kind") {
      if (i + 1 >= argc) return false;
      (a == "--password" ? o.hasPassword : o.hasKind) = true;
      (a == "--password" ? o.password : o.kind) = argv[++i];
    } else if (a == "--raw") {
      o.raw = true;
    } else if (a == "--xml" || a == "--binary" || a == "--savegame" || a == "--project") {
      (a == "--xml" ? o.xml : a == "--binary" ? o.binary : a == "--savegame" ? o.savegame : o.project) = true;
    } else if (a == "--entry") {
      if (i + 1 >= argc) return false;
      o.hasEntry = true;
      o.entry = argv[++i];
    } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      return false;
    } else {
      o.positional.push_back(a);
    }
  }
  return true;
}

// Options that only convert and dump take.
bool HasProjectFlags(const Options& o) { return o.xml || o.binary || o.savegame || o.project || o.hasEntry; }

TString PasswordOf(const Options& o) {
  if (o.hasPassword) return WideFromUtf8(o.password.c_str());
  return o.savegame ? DefaultSavegamePassword() : DefaultGameDataPassword();
}

// The files under a folder, by path; false when it cannot be read.
bool FilesUnder(const std::string& folder, std::vector<std::string>& out, std::string& problem) {
  std::error_code error;
  std::vector<std::string> found;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file(error)) found.push_back(it->path().string());
  }
  if (error) {
    problem = "cannot read the folder '" + folder + "': " + error.message();
    return false;
  }
  std::sort(found.begin(), found.end());
  out.insert(out.end(), found.begin(), found.end());
  return true;
}

// Entry names as a game's project names them ("scenes\\shore.png#k#-01#00000#"
// names entry 0): a container holds no names of its own.
std::vector<std::string> NamesFromProject(const std::string& text, size_t count) {
  std::vector<std::string> names(count);
  const std::string mark = "#k#-01#";
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
    size_t digits = at + mark.size();
    size_t end = digits;
    while (end < text.size() && end - digits < 5 && text[end] >= '0' && text[end] <= '9') ++end;
    if (end - digits != 5 || end >= text.size() || text[end] != '#') continue;
    const size_t index = size_t(std::stoul(text.substr(digits, 5)));
    size_t begin = at;
    while (begin > 0 && text[begin - 1] != '"' && text[begin - 1] != '\'' && text[begin - 1] != '>' &&
           text[begin - 1] != '\n')
      --begin;
    if (index < count && names[index].empty()) names[index] = text.substr(begin, at - begin);
  }
  return names;
}

// What an entry holds, told by its first bytes, for entries no project names.
std::string KindOfContent(const TMemoryBuffer& content) {
  const char* data = reinterpret_cast<const char*>(content.GetData());
  const size_t size = size_t(content.GetLength());
  auto starts = [&](const char* magic, size_t at = 0) {
    const size_t n = std::strlen(magic);
    return size >= at + n && std::memcmp(data + at, magic, n) == 0;
  };
  if (starts("<?xml") || starts("\xEF\xBB\xBF<?xml")) return "(XML)";
  if (starts("KBIN")) return "(binary project)";
  if (starts("RIFF") && starts("WEBP", 8)) return "(WebP picture)";
  if (starts("\x89PNG")) return "(PNG picture)";
  if (starts("OggS")) return "(Ogg)";
  if (starts("RIFF") && starts("WAVE", 8)) return "(WAVE sound)";
  return "-";
}

int64_t SizeOf(const TString& path) {
  TFileHandle h;
  return h.OpenKind(path, kOpenRead) ? h.GetSize() : -1;
}

// Files written for the build of one container, removed when it is done.
struct TempFiles {
  std::vector<std::string> paths;
  ~TempFiles() {
    for (const std::string& p : paths) std::remove(p.c_str());
  }
  // A new file holding `bytes`; empty with the reason in `problem` when it cannot be written.
  std::string Write(const std::string& bytes, const char* suffix, std::string& problem) {
    std::string name = (std::filesystem::temp_directory_path() / "kestool-XXXXXX").string() + suffix;
    const int fd = mkstemps(name.data(), int(std::strlen(suffix)));
    if (fd < 0) {
      problem = "cannot create a temporary file: " + std::string(std::strerror(errno));
      return std::string();
    }
    paths.push_back(name);
    FILE* f = fdopen(fd, "wb");
    bool ok = f && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    ok = f && std::fclose(f) == 0 && ok;
    if (!ok) {
      problem = "cannot write the temporary file '" + name + "'";
      return std::string();
    }
    return name;
  }
};

bool IsProjectFile(const std::string& file) {
  std::string ext = std::filesystem::path(file).extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".xod" || ext == ".xml";
}

struct PackItem {
  std::string file;    // as given (or found under a given folder)
  std::string source;  // what is packed: the file, or its rewritten form
  uint64_t flags = 0;
};

// The container form of a skeleton (a container has no file beside an
// entry): the JSON, a byte 1 and its atlas, whose page lines name the pages'
// entries. Empty when `json` has no atlas beside it.
std::string SkeletonEntry(const std::string& json, const std::string& rel,
                          const std::map<std::string, std::string>& entries, std::string& problem) {
  const std::string atlasPath = std::filesystem::path(json).replace_extension(".atlas").string();
  std::string atlas, bytes;
  if (!std::filesystem::is_regular_file(atlasPath) || !ReadLocalFile(atlasPath, atlas)) return std::string();
  if (!ReadLocalFile(json, bytes)) {
    problem = "cannot read '" + json + "'";
    return std::string();
  }
  const std::string folder = std::filesystem::path(rel).parent_path().generic_string();
  const std::vector<std::string> pages = AtlasPages(atlas);
  std::vector<std::string> lines;
  for (size_t from = 0; from < atlas.size();) {
    size_t end = atlas.find('\n', from);
    if (end == std::string::npos) end = atlas.size();
    std::string line = atlas.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    from = end + 1;
  }
  for (const std::string& page : pages) {
    const std::string pageRel = (std::filesystem::path(folder) / page).lexically_normal().generic_string();
    const std::string entry = EntryFor(entries, pageRel);
    if (entry.empty()) {
      std::fprintf(stderr, "kestool: warning: the atlas '%s' names the page '%s', which is not packed\n",
                   atlasPath.c_str(), pageRel.c_str());
      continue;
    }
    // The player finds a page by its place, whatever folder precedes it.
    const std::string last = entry.substr(entry.find_last_of('\\') + 1);
    for (std::string& line : lines) {
      const size_t first = line.find_first_not_of(" \t");
      const size_t lastChar = line.find_last_not_of(" \t");
      if (first != std::string::npos && line.substr(first, lastChar - first + 1) == page) line = last;
    }
  }
  bytes += '\x01';
  for (const std::string& line : lines) bytes += line + "\n";
  return bytes;
}

// Whether the player reads a project entry stored with these flags: outside
// chunks it takes the stored bytes as they are, scrambled or not, and it
// never undoes a picture header's scrambling.
bool ProjectReadableWith(uint64_t flags) {
  if (flags & kEntryHeaderScrambled) return false;
  return (flags & kEntryChunked) || !(flags & (kEntryCompressed | kEntryHeadScrambled));
}

// Why a game container cannot hold these items as the player reads them;
// empty when it can.
std::string GameContainerProblem(const std::vector<PackItem>& items) {
  if (items.empty()) return std::string();
  const PackItem& last = items.back();
  if (!IsProjectFile(last.file))
    return "the last FILE '" + last.file +
           "' is no project (.xod, .xml), and the player reads the last entry of a game as its project; name the "
           "project last, or pack a container of another kind with --kind (1 scenes, 2 characters, 3 movies, "
           "5 interfaces, 6 other)";
  if (!ProjectReadableWith(last.flags))
    return "the project '" + last.file + "' cannot be packed with the flags " + std::to_string(last.flags) +
           ": the player reads a project entry plain or scrambled (2), or chunked (16) and then also compressed (1) "
           "or head-scrambled (4), never header-scrambled (8)";
  return std::string();
}

// With a project file as the last FILE, the project's file names become the
// names of the entries that hold those files, and each file it names that is
// not packed is a warning.
bool PrepareProject(TComposedFile& builder, std::vector<PackItem>& items, TempFiles& temp, std::string& problem) {
  // The player reads the last entry as the game's project.
  for (size_t i = 0; i + 1 < items.size(); ++i) {
    if (std::filesystem::path(items[i].file).extension() == ".xod")
      std::fprintf(stderr,
                   "kestool: warning: the project '%s' is not the last FILE: the player reads only the last entry as "
                   "the game's project, and its file names are not rewritten\n",
                   items[i].file.c_str());
  }
  if (items.empty() || !IsProjectFile(items.back().file)) return true;
  PackItem& project = items.back();
  std::vector<TNamedPath> named;
  std::vector<std::string> attributes;
  std::vector<TScriptBlock> blocks;
  if (!CollectProjectPaths(project.file, named, attributes, blocks, problem)) return false;
  std::string text;
  if (!ReadLocalFile(project.file, text)) {
    problem = "cannot read '" + project.file + "'";
    return false;
  }
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::absolute(project.file, error).lexically_normal().parent_path();
  // A block whose code names a Tavro source gets the source compiled; a
  // source that does not compile stops the pack.
  std::map<std::string, std::string> codes;
  std::vector<std::string> compileLines;
  const bool compiled = CompileTavroBlocks(blocks, folder.string(), project.file, codes, compileLines);
  for (const std::string& line : compileLines) std::fprintf(stderr, "%s\n", line.c_str());
  if (!compiled) {
    problem = "'" + project.file + "' is not packed: a script block's Tavro source is missing or does not compile";
    return false;
  }
  std::map<std::string, std::string> entries;
  std::vector<std::string> rels(items.size());
  for (size_t i = 0; i + 1 < items.size(); ++i) {
    rels[i] =
        std::filesystem::absolute(items[i].file, error).lexically_normal().lexically_relative(folder).generic_string();
    std::string backslashed = rels[i];
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    const std::string name = Utf8FromWide(builder.FormatQualifiedName(WideFromUtf8(backslashed.c_str()), int32_t(i)));
    entries.emplace(rels[i], name);
    // A project may name a file by its absolute path, as a font of the system.
    entries.emplace(std::filesystem::absolute(items[i].file, error).lexically_normal().generic_string(), name);
  }
  std::vector<std::string> paths;
  for (const TNamedPath& p : named) paths.push_back(p.path);
  for (const std::string& name : KespathNames(text)) {
    named.push_back({name, "a script text"});
  }
  std::vector<std::string> warned;
  for (const TNamedPath& p : named) {
    // Names already rewritten to entries stay as they are.
    if (p.path.find('#') != std::string::npos || !EntryFor(entries, p.path).empty()) continue;
    if (std::find(warned.begin(), warned.end(), p.path) != warned.end()) continue;
    warned.push_back(p.path);
    std::fprintf(stderr, "kestool: warning: '%s' (named by %s in '%s') is not packed; the packed game cannot read it\n",
                 p.path.c_str(), p.where.c_str(), project.file.c_str());
  }
  for (size_t i = 0; i + 1 < items.size(); ++i) {
    if (std::filesystem::path(items[i].file).extension() != ".json") continue;
    // Only a skeleton the project names: another ".json" is packed as it is.
    const std::string name = EntryFor(entries, rels[i]);
    if (std::none_of(paths.begin(), paths.end(), [&](const std::string& p) { return EntryFor(entries, p) == name; }))
      continue;
    const std::string skeleton = SkeletonEntry(items[i].file, rels[i], entries, problem);
    if (!problem.empty()) return false;
    if (skeleton.empty()) continue;
    items[i].source = temp.Write(skeleton, ".json", problem);
    if (items[i].source.empty()) return false;
  }
  project.source = temp.Write(RewriteProjectText(text, paths, attributes, entries, codes), ".xod", problem);
  return !project.source.empty();
}

int Pack(const Options& o) {
  if (o.positional.empty() || o.raw || HasProjectFlags(o)) return Usage();
  uint64_t kind = 0;
  if (o.hasKind && !ParseNumber(o.kind, 8, kind)) return Fail("--kind takes a number from 0 to 8");
  const TString out = WideFromUtf8(o.positional[0].c_str());
  TComposedFile builder;
  builder.BeginBuild(-1, int32_t(kind), true);
  std::vector<PackItem> items;
  for (size_t i = 1; i < o.positional.size(); ++i) {
    std::string arg = o.positional[i];
    uint64_t flags = 0;
    size_t colon = arg.rfind(':');
    if (colon != std::string::npos && colon + 1 < arg.size() &&
        arg.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
      if (!ParseNumber(arg.substr(colon + 1), 0xFFFFFFFFu, flags)) return Fail("bad flag word in '" + arg + "'");
      arg.resize(colon);
    }
    if (flags & ~uint64_t(127)) return Fail("unknown entry flags in '" + o.positional[i] + "'");
    std::vector<std::string> files;
    std::error_code error;
    if (std::filesystem::is_directory(arg, error)) {
      std::string problem;
      if (!FilesUnder(arg, files, problem)) return Fail(problem);
      if (files.empty()) return Fail("the folder '" + arg + "' holds no files");
    } else {
      files.push_back(arg);
    }
    for (const std::string& file : files) items.push_back({file, file, flags});
  }
  if (kind == kContainerGame) {
    if (const std::string problem = GameContainerProblem(items); !problem.empty()) return Fail(problem);
  }
  TempFiles temp;
  std::string problem;
  if (!PrepareProject(builder, items, temp, problem)) return Fail(problem);
  std::vector<int64_t> expected;
  for (const PackItem& item : items) {
    const TString path = WideFromUtf8(item.source.c_str());
    // Each file is one entry, numbered in the order given.
    TAddedFiles added(1);
    TString qualified;
    if (!builder.AddFile(path, qualified, added, int32_t(item.flags))) {
      return Fail("cannot read '" + item.file + "'" +
                  (access(item.file.c_str(), R_OK) != 0 ? ": " + std::string(std::strerror(errno)) : ""));
    }
    int64_t size = -1;
    if (!(item.flags & kEntrySizeFromDisk)) {
      size = SizeOf(path);
      if (item.flags & kEntryWithCompanion) size += 1 + std::max<int64_t>(SizeOf(path + u".tsv"), 0);
    }
    expected.push_back(size);
  }
  const TString password = PasswordOf(o);
  if (!builder.Write(out, password)) return Fail("writing '" + o.positional[0] + "' failed");
  // The writer gives a kind's containers their extension; keep the name asked for.
  TString ext = builder.GetExtension();
  if (!ext.empty()) {
    TString written = out;
    size_t dot = written.rfind(u'.');
    size_t sep = written.find_last_of(u"\\/");
    if (dot == TString::npos || (sep != TString::npos && dot < sep))
      written += u"." + ext;
    else
      written = written.substr(0, dot + 1) + ext;
    std::string from = ResolvePath(written), to = ResolvePath(out);
    if (from != to && std::rename(from.c_str(), to.c_str()) != 0)
      return Fail("cannot rename '" + from + "' to '" + to + "': " + std::strerror(errno));
  }
  const std::vector<TComposedEntry>& entries = builder.GetEntries();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (expected[i] >= 0 && int64_t(entries[i].uncompressedSize) != expected[i])
      return Fail("'" + items[i].file + "' could not be read whole");
  }
  // Pack reads the project as the player does but compiles only the Tavro
  // sources it packs: Lua, behaviours and blocks without code are validate's.
  if (kind == kContainerGame)
    std::fprintf(stderr,
                 "kestool: pack does not check scripts, behaviours or empty blocks: run kestool validate for scripts "
                 "and behaviours\n");
  return 0;
}

int List(const Options& o) {
  if (o.positional.size() != 1 || o.raw || o.hasKind || o.xml || o.binary || o.project || o.hasEntry) return Usage();
  TComposedFile c;
  if (!c.Open(WideFromUtf8(o.positional[0].c_str()), PasswordOf(o), -1))
    return Fail("'" + o.positional[0] + "' cannot be read" +
                (o.hasPassword || o.savegame ? "" : " (a savegame needs --savegame, another game its --password)"));
  const int32_t n = c.GetEntryCount();
  // A game's last entry is its project, which names the others; a
  // savegame's entries have no names.
  std::vector<std::string> names(size_t(std::max(n, 0)));
  std::vector<std::string> kinds(names.size());
  for (int32_t i = 0; i < n; ++i) {
    TMemoryBuffer content;
    kinds[size_t(i)] = c.LoadEntryContent(i, content) ? KindOfContent(content) : "(unreadable)";
    if (i == n - 1 && !o.savegame && kinds[size_t(i)] == "(XML)") {
      const std::vector<std::string> named = NamesFromProject(
          std::string(reinterpret_cast<const char*>(content.GetData()), size_t(content.GetLength())), names.size());
      names = named;
      if (names[size_t(i)].empty()) names[size_t(i)] = "(the project)";
    }
  }
  std::fprintf(g_listing, "%-6s %12s %10s %10s %6s  %s\n", "entry", "offset", "stored", "size", "flags", "name");
  for (int32_t i = 0; i < n; ++i) {
    const TComposedEntry* e = c.GetEntry(i);
    const std::string& name = names[size_t(i)].empty() ? kinds[size_t(i)] : names[size_t(i)];
    std::fprintf(g_listing, "%-6d %12llu %10u %10u %6u  %s\n", i, static_cast<unsigned long long>(e->offset),
                 e->storedSize, e->uncompressedSize, e->flags, name.c_str());
  }
  return std::fflush(g_listing) == 0 ? 0 : Fail("cannot write the listing");
}

int Extract(const Options& o) {
  if (o.positional.size() != 3 || o.hasKind || o.xml || o.binary || o.project || o.hasEntry) return Usage();
  uint64_t index = 0;
  if (!ParseNumber(o.positional[1], TComposedFile::kMaxEntries, index))
    return Fail("the entry number must be a number from 0 to 99999");
  TComposedFile c;
  if (!c.Open(WideFromUtf8(o.positional[0].c_str()), PasswordOf(o), -1))
    return Fail("'" + o.positional[0] + "' cannot be read");
  if (int64_t(index) >= c.GetEntryCount())
    return Fail("'" + o.positional[0] + "' has " + std::to_string(c.GetEntryCount()) + " entries");
  const uint8_t* data = nullptr;
  size_t size = 0;
  TMemoryFile stored;
  TMemoryBuffer content;
  if (o.raw) {
    if (!c.LoadEntryToMemory(stored, u"", int32_t(index))) return Fail("entry cannot be read");
    data = stored.GetSize() ? stored.GetBuffer() : nullptr;
    size = size_t(stored.GetSize());
  } else {
    if (!c.LoadEntryContent(int32_t(index), content)) return Fail("entry cannot be read");
    data = content.GetData();
    size = size_t(content.GetLength());
  }
  const std::string& outPath = o.positional[2];
  FILE* f = std::fopen(outPath.c_str(), "wb");
  if (!f) return Fail("cannot create '" + outPath + "': " + std::strerror(errno));
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::remove(outPath.c_str());
    return Fail("writing '" + outPath + "' failed");
  }
  return 0;
}

// The file to load: a disk path, or with --entry the entry of a container,
// which is opened as the game's container.
bool ProjectSource(const Options& o, const std::string& arg, TString& name, std::string& problem) {
  const TString path = WideFromUtf8(arg.c_str());
  if (!o.hasEntry) {
    name = path;
    return true;
  }
  uint64_t index = 0;
  if (!ParseNumber(o.entry, TComposedFile::kMaxEntries, index)) {
    problem = "the entry number must be a number from 0 to 99999";
    return false;
  }
  if (!OpenGameContainer(path, PasswordOf(o))) {
    problem = "'" + arg + "' cannot be read";
    return false;
  }
  if (int64_t(index) >= GetGameContainer().GetEntryCount()) {
    problem = "'" + arg + "' has " + std::to_string(GetGameContainer().GetEntryCount()) + " entries";
    return false;
  }
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "#k#000#%05u#", unsigned(index));
  name = u"project.xod" + WideFromUtf8(suffix);
  return true;
}

bool ProjectOptions(const Options& o, TConvertOptions& c) {
  if (o.raw || o.hasKind || (o.savegame && o.project) || (o.xml && o.binary)) return false;
  c.kind = o.savegame ? TProjectKind::Savegame : o.project ? TProjectKind::Project : TProjectKind::Detect;
  c.form = o.xml ? TProjectForm::Xml : o.binary ? TProjectForm::Binary : TProjectForm::ByExtension;
  c.password = PasswordOf(o);
  return true;
}

int Convert(const Options& o) {
  TConvertOptions c;
  if (o.positional.size() != 2 || !ProjectOptions(o, c)) return Usage();
  TString in;
  std::string problem;
  if (!ProjectSource(o, o.positional[0], in, problem)) return Fail(problem);
  TKestraluneGame db;
  if (!ConvertProjectFile(db, in, WideFromUtf8(o.positional[1].c_str()), c, &problem)) return Fail(problem);
  return 0;
}

int Dump(const Options& o) {
  TConvertOptions c;
  if (o.positional.empty() || o.positional.size() > 3 || o.xml || o.binary || !ProjectOptions(o, c)) return Usage();
  TString in;
  std::string problem;
  if (!ProjectSource(o, o.positional[0], in, problem)) return Fail(problem);
  TKestraluneGame db;
  bool savegame = false;
  if (!LoadProjectFile(db, in, c, savegame, &problem)) return Fail(problem);
  std::string text;
  const std::string table = o.positional.size() > 1 ? o.positional[1] : std::string();
  const std::string object = o.positional.size() > 2 ? o.positional[2] : std::string();
  if (!savegame) {
    if (const TString start = schema::FirstSceneProblem(db); !start.empty())
      std::fprintf(stderr, "kestool: warning: %s\n", Utf8FromWide(start).c_str());
  }
  if (!DumpDatabase(db, text, table, object, &problem)) return Fail(problem);
  if (std::fwrite(text.data(), 1, text.size(), g_listing) != text.size() || std::fflush(g_listing) != 0)
    return Fail("cannot write the listing");
  return 0;
}

// What the player would meet in a loaded project beyond the reader's
// warnings, one warning each: files it names that are not there, Lua texts
// that do not compile, listed script blocks without code. Returns the count.
int32_t CheckProjectContents(const TKestralune& db, const std::string& shown, const std::string& folder) {
  int32_t warnings = 0;
  std::vector<TNamedPath> named;
  std::vector<std::string> attributes;
  CollectNamedPaths(db, named, attributes);
  for (const TNamedPath& p : MissingFiles(named, folder)) {
    ++warnings;
    std::fprintf(stderr, "kestool: warning: '%s' (named by %s in '%s') does not exist; the player cannot open it\n",
                 p.path.c_str(), p.where.c_str(), shown.c_str());
  }
  for (const TLuaText& lua : CollectLuaTexts(db)) {
    const std::string problem = LuaCompileProblem(lua);
    if (problem.empty()) continue;
    ++warnings;
    std::fprintf(stderr, "kestool: warning: %s in '%s' does not compile as Lua, at %s\n", lua.where.c_str(),
                 shown.c_str(), problem.c_str());
  }
  for (const TScriptBlock& block : CollectScriptBlocks(db)) {
    if (!block.listed) continue;
    if (block.code.empty()) {
      ++warnings;
      std::fprintf(stderr,
                   "kestool: warning: %s in '%s' has no code; name its Tavro source as "
                   "BlockContainerCode=\"tavro:FILE.tav\", which pack compiles\n",
                   block.where.c_str(), shown.c_str());
    } else if (block.code[0] != '#' && block.code.rfind(kTavroSourcePrefix, 0) != 0) {
      ++warnings;
      std::fprintf(stderr,
                   "kestool: warning: %s in '%s' holds no compiled code, which starts with '#'; name its Tavro "
                   "source as BlockContainerCode=\"tavro:FILE.tav\", which pack compiles\n",
                   block.where.c_str(), shown.c_str());
    }
  }
  return warnings;
}

// Loads the file as the player reads it; the reader's warnings go to standard
// error as they come, then those of the project's contents and of its script
// behaviours' classes. A game that the reader read only in part, that cannot
// start, or that pack would refuse (a Tavro source that does not compile),
// fails.
int Validate(const Options& o) {
  TConvertOptions c;
  if (o.positional.size() != 1 || o.xml || o.binary || !ProjectOptions(o, c)) return Usage();
  TString in;
  std::string problem;
  if (!ProjectSource(o, o.positional[0], in, problem)) return Fail(problem);
  // An error the reader logs and reads on past (an unknown element) leaves a
  // part of the project out of the game, which the load alone does not refuse.
  int32_t warnings = 0, errors = 0;
  SetLogHook([&warnings, &errors](int32_t level, const std::string&) {
    warnings += level == kLogWarning ? 1 : 0;
    errors += level == kLogError ? 1 : 0;
  });
  TKestraluneGame db;
  bool savegame = false;
  const bool loaded = LoadProjectFile(db, in, c, savegame, &problem);
  SetLogHook(nullptr);
  if (!loaded) return Fail(problem);
  const std::string& shown = o.positional[0];
  if (errors > 0) {
    std::fprintf(stderr, "kestool: '%s' loads with %d error(s) and %d warning(s)\n", shown.c_str(), int(errors),
                 int(warnings));
    return Fail("'" + shown + "' is not whole: what the error(s) above name as not read is left out of the game");
  }
  bool refused = false;
  if (!savegame) {
    if (const TString start = schema::FirstSceneProblem(db); !start.empty()) return Fail(Utf8FromWide(start));
    if (const TString hold = schema::HoldTimeProblem(db, u"'" + WideFromUtf8(shown.c_str()) + u"'"); !hold.empty()) {
      ++warnings;
      std::fprintf(stderr, "kestool: warning: %s\n", Utf8FromWide(hold).c_str());
    }
    // A project's relative names are taken from its folder; a container's
    // entries are found in the container.
    std::error_code error;
    const std::string folder = std::filesystem::absolute(shown, error).lexically_normal().parent_path().string();
    warnings += CheckProjectContents(db, shown, folder);
    std::map<std::string, std::string> codes;
    std::vector<std::string> lines;
    refused = !CompileTavroBlocks(CollectScriptBlocks(db), folder, shown, codes, lines);
    for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
    // A behaviour the player would refuse, found from the code just compiled.
    for (const std::string& problem : BehaviourClassProblems(db, codes, shown)) {
      ++warnings;
      std::fprintf(stderr, "kestool: warning: %s\n", problem.c_str());
    }
  }
  if (warnings > 0) std::fprintf(stderr, "kestool: '%s' loads with %d warning(s)\n", shown.c_str(), int(warnings));
  if (refused)
    return Fail("'" + shown + "' would not be packed: a script block's Tavro source is missing or does not compile");
  return 0;
}

// Written beside OUT and renamed, so a build never takes a half-written file.
int WriteReference(const Options& o) {
  if (o.positional.size() != 1 || o.raw || o.hasKind || o.hasPassword || HasProjectFlags(o)) return Usage();
  std::string text, problem;
  if (!MakeReference(text, problem)) return Fail("the reference cannot be made: " + problem);
  const std::string& out = o.positional[0];
  const std::string beside = out + ".part";
  FILE* f = std::fopen(beside.c_str(), "wb");
  if (!f) return Fail("cannot write '" + beside + "': " + std::strerror(errno));
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(beside.c_str(), out.c_str()) != 0) {
    std::remove(beside.c_str());
    return Fail("writing '" + out + "' failed");
  }
  return 0;
}

int CompileTavro(const Options& o) {
  if (o.positional.size() != 2 || o.raw || o.hasKind || o.hasPassword || HasProjectFlags(o)) return Usage();
  const std::string& sourcePath = o.positional[0];
  std::string source;
  if (!ReadLocalFile(sourcePath, source)) return Fail("cannot read '" + sourcePath + "'");
  std::string code, problem;
  std::vector<std::string> messages;
  const bool compiled = CompileTavroSource(source, sourcePath, code, messages, problem);
  for (const std::string& m : messages) std::fprintf(stderr, "%s\n", m.c_str());
  if (!compiled) return Fail(problem + "; nothing written");
  FILE* out = std::fopen(o.positional[1].c_str(), "wb");
  if (!out) return Fail("cannot write '" + o.positional[1] + "'");
  const bool ok = std::fwrite(code.data(), 1, code.size(), out) == code.size();
  return std::fclose(out) == 0 && ok ? 0 : Fail("writing '" + o.positional[1] + "' failed");
}

}  // namespace

int main(int argc, char** argv) {
  // The log writes to standard output; the listing alone belongs there.
  int listing = dup(1);
  if (listing < 0 || dup2(2, 1) < 0) return Fail("cannot set up the output");
  // Log lines reach standard error in order with the tool's own lines.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  g_listing = fdopen(listing, "w");
  if (!g_listing) return Fail("cannot set up the output");
  SetLogLevel(kLogWarning);

  if (argc < 2) return Usage();
  // Asked for, the usage is the answer: on standard output, and no failure.
  const std::string first = argv[1];
  if (first == "--help" || first == "-h" || first == "help") return Usage(g_listing, 0);
  Options o;
  if (!ParseOptions(argc, argv, o)) return Usage();
  std::string command = argv[1];
  if (command == "pack") return Pack(o);
  if (command == "list") return List(o);
  if (command == "extract") return Extract(o);
  if (command == "convert") return Convert(o);
  if (command == "dump") return Dump(o);
  if (command == "validate") return Validate(o);
  if (command == "reference") return WriteReference(o);
  if (command == "tavro") return CompileTavro(o);
  std::fprintf(stderr, "kestool: unknown command '%s'\n", command.c_str());
  return Usage();
}
