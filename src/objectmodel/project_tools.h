#pragma once
// Tool operations over a project file or savegame and the database that
// holds it: converting between the XML and the binary form, and a plain-text
// listing of tables, objects and fields. They work on any database the
// caller registers its tables in.
#include <cstdint>
#include <string>

#include "foundation/tstring.h"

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
