#pragma once
// The project file of a game being packed: the files it names, and its text
// with each of those names turned into the name of the entry that holds the
// file, so the packed game reads everything from its container.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A file the project names, as it names it ('/' separators), and the object
// that names it ("Scenes 'Shore'").
struct TNamedPath {
  std::string path;
  std::string where;
};

class TKestralune;

// Every file the objects of a loaded project name: path fields and lists,
// sprites and the sounds of texts; and the names of the attributes that hold
// them. The base names of further containers are left out.
void CollectNamedPaths(const TKestralune& db, std::vector<TNamedPath>& out, std::vector<std::string>& attributes);

// A script block of the project (table BlockContainers): its name as a
// message gives it, its code, and whether the game lists it.
struct TScriptBlock {
  std::string where;  // "the script block 'Buoy' (BlockContainers, id 0)"
  std::string code;
  bool listed = false;  // in GameBlockContainers, so the player loads it
};
std::vector<TScriptBlock> CollectScriptBlocks(const TKestralune& db);

// The project file loaded as the player loads it, with what pack needs from
// it. False with the reason in `problem` when it does not load, or when the
// player would refuse to start it (no first scene).
bool CollectProjectPaths(const std::string& projectFile, std::vector<TNamedPath>& out,
                         std::vector<std::string>& attributes, std::vector<TScriptBlock>& blocks, std::string& problem);

// The "kespath:NAME" names in a text, in order.
std::vector<std::string> KespathNames(const std::string& text);

// `text` (a project's XML) with the value of each of `attributes` that is one
// of `paths` and a key of `entries` replaced by that entry's name, and every
// "kespath:" name found in `entries` replaced by its entry's name with the
// backslashes doubled (the names stand in quoted script texts). A key is a
// path relative to the project or an absolute one, with '/' separators; a
// value matches its key whatever the separators and "." or ".." steps, and
// in another letter case when nothing matches exactly (games are made on
// systems that ignore case).
// A script block's code found as a key of `codes` ("tavro:buoy.tav") becomes
// that key's value, the compiled code text.
std::string RewriteProjectText(const std::string& text, const std::vector<std::string>& paths,
                               const std::vector<std::string>& attributes,
                               const std::map<std::string, std::string>& entries,
                               const std::map<std::string, std::string>& codes = {});

// The entry name for `path` among `entries`, by the rule above; empty when
// there is none.
std::string EntryFor(const std::map<std::string, std::string>& entries, const std::string& path);

// The page picture names of a skeleton's atlas text: its first line and each
// line that follows a blank one, unless it holds a ':'.
std::vector<std::string> AtlasPages(const std::string& atlas);
