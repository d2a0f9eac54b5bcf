#pragma once
// Tool operations over a project file or savegame and the database that
// holds it: converting between the XML and the binary form, and a plain-text
// listing of tables, objects and fields. They work on any database the
// caller registers its tables in.
#include <cstdint>
#include <string>

#include "foundation/text/tstring.h"

class TKestralune;

// Tables: "<index> <plural name> <object count>" per line, the game object
// first as "-1 Game 1". With `table` (plural, singular or enum name, or the
// index; "Game" for the game object): "<id> <order> <parent> <name>" per
// object in id order. With `object` too (an id or a name): "id", "name",
// "order", "parent" and "revision" lines, then one "<field name> <value>"
// line per field. Line breaks inside values are shown as \n and \r.
// False with the reason in *error when the table or object is not there.
bool DumpDatabase(const TKestralune& db, std::string& out, const std::string& table, const std::string& object,
                  std::string* error);

// What a file holds, and the form to write.
enum class TProjectKind : int32_t { Detect, Project, Savegame };
enum class TProjectForm : int32_t { ByExtension, Xml, Binary };

struct TConvertOptions {
  // Detect: a savegame when the XML root is "SaveGame"; binary files carry
  // no mark of their kind and count as projects.
  TProjectKind kind = TProjectKind::Detect;
  // ByExtension: binary when the output's extension is "xob", else XML.
  TProjectForm form = TProjectForm::ByExtension;
  // Of scrambled chunks and of the container that `in` may name an entry of.
  TString password;
};

// The kind of the file at `path` (a disk path or a container entry name);
// false with the reason in *error when it cannot be read.
bool DetectProjectKind(const TString& path, const TString& password, bool& savegame, std::string* error);

// Loads `path` into the database in one pass (emptied first; a file that
// cannot be loaded leaves it as it was). *savegame tells what was loaded.
bool LoadProjectFile(TKestralune& db, const TString& path, const TConvertOptions& options, bool& savegame,
                     std::string* error);

// Writes the database to `out` in the form asked for: beside it first, so
// that a failed write leaves an existing file untouched.
bool WriteProjectFile(TKestralune& db, const TString& out, bool savegame, TProjectForm form, std::string* error);

// Loads `in` and writes it to `out`.
bool ConvertProjectFile(TKestralune& db, const TString& in, const TString& out, const TConvertOptions& options,
                        std::string* error);
