/*
 * Finds the file paths that a game project names and puts other names in their place in the
 * project's text. Collecting works on the loaded database: it gathers the paths, the attribute
 * names under which path fields are written, and the script blocks. Rewriting works on the raw
 * text instead, so whatever is not replaced keeps its exact bytes; it takes a list of attribute
 * names and paths like those collected, plus maps from path to entry and from code to new code.
 * EntryFor serves both attribute values and "kespath:" names, so the two resolve alike. AtlasPages
 * stands apart and reads page names out of an atlas text.
 */
#include "pack_project.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "foundation/text/tstring.h"
#include "objectmodel/data_group.h"
#include "objectmodel/database.h"
#include "objectmodel/field_value.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/object_ref.h"
#include "objectmodel/project_tools.h"
#include "objectmodel/type_group.h"
#include "objectmodel/xml_names.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

namespace {

// Both sides of a path comparison go through this, so "art\a.png" and "art/a.png" count as the
// same path.
std::string Slashed(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool SameNoCase(const std::string& a, const std::string& b) {
  // The size test must come first, since std::equal reads as many characters from b as a has. The
  // casts keep bytes above 127 from reaching tolower as negative numbers, which is undefined.
  // Folding goes byte by byte, so multi-byte UTF-8 letters are not matched across case.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Empty paths are dropped but repeats are kept, so a path named by two objects appears twice, each
// time with its own "where".
void AddPath(std::vector<TNamedPath>& out, const std::string& path, const std::string& where) {
  if (!path.empty()) out.push_back({Slashed(path), where});
}

// Sprites, path lists and the sounds of texts hold their path in this attribute.
const char kPathAttribute[] = "path";
// A script block's code, which may name a Tavro source for pack to compile.
const char kCodeAttribute[] = "BlockContainerCode";

// The base names of further containers, which the player opens beside the
// game file (a movie container "keeper" as keeper.kv000): never packed.
bool NamesFurtherContainer(int32_t tableIndex, int32_t fieldId) {
  namespace id = schema::id;
  // Field ids are tested just for an object with table index -1; objects of the tables keep all
  // their path fields.
  if (tableIndex != -1) return false;
  switch (fieldId) {
    case id::GameComposedFile:
    case id::GameSceneComposedFile:
    case id::GameCharacterComposedFile:
    case id::GameMovieComposedFile:
    case id::GameInterfaceComposedFile:
    case id::GameGameComposedFile:
      return true;
    default:
      return false;
  }
}

// Reads each field's slot by its kind. A plain path field is written under an attribute of its
// own, so its XML name is gathered too; the other kinds rely on the "path" attribute that
// CollectNamedPaths adds beforehand.
void CollectFromObject(const TKestraluneObject& object, const std::string& where, std::vector<TNamedPath>& out,
                       std::vector<std::string>& attributes) {
  const TDataGroup* group = object.GetDataGroup();
  const TTypeGroup* type = object.GetTypeGroup();
  if (!group || !type) return;
  for (const TFieldDescriptor& d : type->Fields()) {
    if (d.IsLegacy() || NamesFurtherContainer(object.GetId().GetTableIndex(), d.GetFieldId())) continue;
    void* slot = group->GetSlot(d);
    if (!slot) continue;
    switch (d.GetKind()) {
      case kFieldPath: {
        AddPath(out, SlotPath(slot).c_str(), where);
        // The name is noted even when this object's path is empty. That does no harm, because
        // rewriting also asks that the value be a known path.
        const char* name = GetXMLName(d.GetFieldId());
        if (name && *name && std::find(attributes.begin(), attributes.end(), name) == attributes.end())
          attributes.push_back(name);
        break;
      }
      case kFieldPathList:
        for (const TCompactString& path : SlotStringList(slot)) AddPath(out, path.c_str(), where);
        break;
      case kFieldSprite:
        AddPath(out, SlotSprite(slot).GetPath().c_str(), where);
        break;
      case kFieldSpriteList:
        for (const TSprite& sprite : SlotSpriteList(slot)) AddPath(out, sprite.GetPath().c_str(), where);
        break;
      case kFieldTextList:
        for (const TLanguageText& text : SlotTextList(slot)) AddPath(out, text.sound.c_str(), where);
        break;
      default:
        break;
    }
  }
}

// Where a "kespath:" name ends: at the quote of its script text, or at
// anything that cannot stand in a file name there.
bool EndsKespath(char c) { return c == '\'' || c == '"' || c == '&' || c == '<' || c == '\n' || c == '\r'; }

// The mark stays in the rewritten text; what follows it is replaced.
const char kKespath[] = "kespath:";

// The project text decodes these in attribute values.
std::string DecodeEntities(const std::string& raw) {
  if (raw.find('&') == std::string::npos) return raw;
  static const struct {
    const char* entity;
    char c;
  } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  // One pass from left to right, where decoded characters are not looked at again: "&amp;lt;"
  // gives "&lt;", not "<". An '&' that starts none of the five entities is copied as it is.
  for (size_t i = 0; i < raw.size();) {
    bool done = false;
    for (const auto& e : kEntities) {
      const size_t n = std::strlen(e.entity);
      if (raw.compare(i, n, e.entity) == 0) {
        out += e.c;
        i += n;
        done = true;
        break;
      }
    }
    if (!done) out += raw[i++];
  }
  return out;
}

}  // namespace

std::string EntryFor(const std::map<std::string, std::string>& entries, const std::string& path) {
  if (path.empty()) return std::string();
  const std::string key = std::filesystem::path(Slashed(path)).lexically_normal().generic_string();
  if (auto it = entries.find(key); it != entries.end()) return it->second;
  // An exact match wins over one that differs in case. Among several of the latter, the first in
  // the map's order is taken.
  for (const auto& [name, entry] : entries) {
    if (SameNoCase(name, key)) return entry;
  }
  return std::string();
}

// Names come back as written, in text order and with repeats: "load('kespath:snd/a.ogg')" gives
// "snd/a.ogg". A mark with nothing after it gives no name.
std::vector<std::string> KespathNames(const std::string& text) {
  std::vector<std::string> names;
  const size_t mark = std::strlen(kKespath);
  for (size_t at = text.find(kKespath); at != std::string::npos; at = text.find(kKespath, at + mark)) {
    size_t end = at + mark;
    while (end < text.size() && !EndsKespath(text[end])) ++end;
    if (end > at + mark) names.push_back(text.substr(at + mark, end - at - mark));
  }
  return names;
}

// Adds to both lists without clearing them, so results of several calls can be joined.
void CollectNamedPaths(const TKestralune& db, std::vector<TNamedPath>& out, std::vector<std::string>& attributes) {
  if (std::find(attributes.begin(), attributes.end(), kPathAttribute) == attributes.end())
    attributes.push_back(kPathAttribute);
  if (const TKestraluneObject* game = db.GameObject()) CollectFromObject(*game, "the game object", out, attributes);
  for (int32_t i = 0; i < db.GetTableSlotCount(); ++i) {
    if (!db.TableAt(i)) continue;
    TKesObjRefList objects;
    db.GetTableObjects(i, objects, false);
    for (const TKesObjRef& h : objects) {
      if (h.IsEmpty()) continue;
      CollectFromObject(*h.Get(), db.GetTablePluralName(i, false) + " '" + std::string(h->GetName().c_str()) + "'", out,
                        attributes);
    }
  }
}

std::vector<TScriptBlock> CollectScriptBlocks(const TKestralune& db) {
  namespace id = schema::id;
  TKesObjRefList listed;
  if (const TKestraluneObject* game = db.GameObject()) game->GetLinks(id::GameBlockContainers, listed, false);
  TKesObjRefList objects;
  db.GetTableObjects(schema::table::BlockContainers, objects, true);
  std::vector<TScriptBlock> blocks;
  for (const TKesObjRef& h : objects) {
    if (h.IsEmpty()) continue;
    TScriptBlock block;
    block.where = "the script block '" + std::string(h->GetName().c_str()) + "' (BlockContainers, id " +
                  std::to_string(h.GetId().GetObjectId()) + ")";
    block.code = Utf8FromWide(h.GetStr(id::BlockContainerCode));
    // Blocks the game does not link to are returned as well, with this flag false. The test is for
    // the same object, not for an equal name.
    block.listed = std::any_of(listed.begin(), listed.end(), [&](const TKesObjRef& l) { return l.Get() == h.Get(); });
    blocks.push_back(std::move(block));
  }
  return blocks;
}

// On failure the three lists are untouched, since collecting starts after both checks. On success
// the paths and attributes are appended, while the blocks are replaced.
bool CollectProjectPaths(const std::string& projectFile, std::vector<TNamedPath>& out,
                         std::vector<std::string>& attributes, std::vector<TScriptBlock>& blocks,
                         std::string& problem) {
  TKestraluneGame db;
  TConvertOptions options;
  options.kind = TProjectKind::Project;
  bool savegame = false;
  if (!LoadProjectFile(db, WideFromUtf8(projectFile.c_str()), options, savegame, &problem)) return false;
  // A game the player would refuse to start is not packed.
  if (const TString start = schema::FirstSceneProblem(db); !start.empty()) {
    problem = "'" + projectFile + "': " + Utf8FromWide(start);
    return false;
  }
  CollectNamedPaths(db, out, attributes);
  blocks = CollectScriptBlocks(db);
  return true;
}

// Works in two passes: attribute values first, then "kespath:" names over the result, so names
// inside code put in from the codes map are replaced too. Entries and codes go between the quotes
// without escaping, so they must already be fit for an attribute value.
std::string RewriteProjectText(const std::string& text, const std::vector<std::string>& paths,
                               const std::vector<std::string>& attributes,
                               const std::map<std::string, std::string>& entries,
                               const std::map<std::string, std::string>& codes) {
  std::vector<std::string> known;
  for (const std::string& p : paths) known.push_back(Slashed(p));
  auto isKnown = [&](const std::string& value) { return std::find(known.begin(), known.end(), value) != known.end(); };
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // Comments, declarations and character data hold no attribute values.
    if (text.compare(i, 4, "<!--") == 0 || text.compare(i, 9, "<![CDATA[") == 0 || text.compare(i, 2, "<?") == 0) {
      const char* close = text.compare(i, 4, "<!--") == 0 ? "-->" : text.compare(i, 2, "<?") == 0 ? "?>" : "]]>";
      const size_t end = text.find(close, i);
      // A section that is never closed runs to the end of the text.
      const size_t stop = end == std::string::npos ? text.size() : end + std::strlen(close);
      out.append(text, i, stop - i);
      i = stop;
      continue;
    }
    if (text[i] != '<') {
      out += text[i++];
      continue;
    }
    // A tag: copied up to its '>', each quoted value looked at.
    while (i < text.size() && text[i] != '>') {
      const char c = text[i];
      if (c != '"' && c != '\'') {
        out += text[i++];
        continue;
      }
      // Looks for the same quote character that opened the value, so a '>' or the other kind of
      // quote inside it does not end the tag or the value.
      const size_t close = text.find(c, i + 1);
      // With no closing quote the rest is copied unchanged, and both loops end.
      if (close == std::string::npos) {
        out.append(text, i, std::string::npos);
        i = text.size();
        break;
      }
      // The attribute's name stands before its '='.
      size_t nameEnd = out.size();
      // The name has already been copied, so it is read backwards from the output: after "<a path
      // = " the '=' and spaces are skipped, and the scan stops at the space before "path".
      while (nameEnd > 0 && (out[nameEnd - 1] == '=' || std::isspace(static_cast<unsigned char>(out[nameEnd - 1]))))
        --nameEnd;
      size_t nameBegin = nameEnd;
      while (nameBegin > 0 && !std::isspace(static_cast<unsigned char>(out[nameBegin - 1])) &&
             out[nameBegin - 1] != '<')
        --nameBegin;
      const std::string name = out.substr(nameBegin, nameEnd - nameBegin);
      const std::string raw = text.substr(i + 1, close - i - 1);
      const std::string value = Slashed(DecodeEntities(raw));
      const bool isPath = std::find(attributes.begin(), attributes.end(), name) != attributes.end() && isKnown(value);
      std::string entry = isPath ? EntryFor(entries, value) : std::string();
      // Code is looked up decoded but with its backslashes kept, since they carry meaning in a
      // script. A code found here overrides any path entry.
      if (name == kCodeAttribute) {
        if (auto code = codes.find(DecodeEntities(raw)); code != codes.end()) entry = code->second;
      }
      out += c;
      // The raw value goes back, not the decoded one, so its entities and slashes survive.
      out += entry.empty() ? raw : entry;
      out += c;
      i = close + 1;
    }
    if (i < text.size()) out += text[i++];
  }
  // The names in script texts, wherever they stand.
  std::string done;
  done.reserve(out.size());
  const size_t mark = std::strlen(kKespath);
  size_t from = 0;
  // Everything before "from" is already in "done". Each round copies up to and including the mark,
  // then the name or its entry; the character that ended the name goes out with the next copy.
  for (size_t at = out.find(kKespath); at != std::string::npos; at = out.find(kKespath, from)) {
    size_t end = at + mark;
    while (end < out.size() && !EndsKespath(out[end])) ++end;
    done.append(out, from, at + mark - from);
    const std::string name = out.substr(at + mark, end - at - mark);
    std::string entry = name.empty() ? std::string() : EntryFor(entries, name);
    if (entry.empty()) {
      done += name;
    } else {
      // The entry lands inside a script's string, where a single backslash would start an escape:
      // "a\b.png" is written as "a\\b.png".
      for (char ch : entry) {
        done += ch;
        if (ch == '\\') done += '\\';
      }
    }
    from = end;
  }
  done.append(out, from, std::string::npos);
  return done;
}

// A page name is the first line of a block, and blank lines part the blocks: "hero.png", "size:
// 64,64", a blank line and "foe.png" give "hero.png" and "foe.png".
std::vector<std::string> AtlasPages(const std::string& atlas) {
  std::vector<std::string> pages;
  bool expect = true;
  size_t from = 0;
  while (from <= atlas.size()) {
    size_t end = atlas.find('\n', from);
    if (end == std::string::npos) end = atlas.size();
    std::string line = atlas.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) {
      expect = true;
    } else {
      const size_t last = line.find_last_not_of(" \t");
      // A first line with a colon is a property, not a page. It still uses up the expectation, so
      // that block yields no page.
      if (expect && line.find(':') == std::string::npos) pages.push_back(line.substr(first, last - first + 1));
      expect = false;
    }
    if (end == atlas.size()) break;
    from = end + 1;
  }
  return pages;
}
