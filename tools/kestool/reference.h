#pragma once
// The author's reference: the action-part commands with their numbers and
// arguments, the execution types, the values of the fields that take a fixed
// set, how each kind of value is written, and the fields of each table with
// a line on what each field means, as Markdown made from the
// player's own tables.
#include <cstdint>
#include <string>
#include <vector>

// What a command reads from its part, beside its number.
struct TCommandDoc {
  int32_t id;
  const char* name;
  const char* arguments;
};

// Every built-in command and the three the interpreter runs as nothing, by
// number.
const std::vector<TCommandDoc>& CommandDocs();

// One value of a field that takes a fixed set: the value as the player
// compares it, the constant scripts see for it (null when they see none) and
// what it does.
struct TValueDoc {
  int32_t value;
  const char* constant;
  const char* meaning;
};

// A fixed set and the fields that take it.
struct TValueSetDoc {
  std::vector<int32_t> fields;
  const char* about;  // one line on the set; may be empty
  std::vector<TValueDoc> values;
};

// The fixed sets, from the enumerations the player compares the fields with;
// MakeReference holds each constant named to the value scripts see.
const std::vector<TValueSetDoc>& ValueSetDocs();

// The execution types of actions, from the same enumeration the interaction
// logic, the scenes and the game control run actions by.
const std::vector<TValueDoc>& ExecutionTypeDocs();

// A sprite's transparency, an attribute of every sprite element.
const std::vector<TValueDoc>& TransparencyDocs();

// What a field of a table the project reader takes means to the player.
struct TFieldDoc {
  int32_t fieldId;
  const char* meaning;
};
const std::vector<TFieldDoc>& FieldDocs();

// The tables an author writes first, listed first in the reference, by index
// (-1 the game object).
const std::vector<int32_t>& DocumentedTables();

class ClassDef;
class TArgSyntax;

// A script command as the reference lists it: "name(arg: type[, arg: type],
// {flags=1, flag: type?}) -> results", from its registered syntax.
std::string ScriptCallText(const std::string& name, const TArgSyntax& syntax);

// The "Lua functions" section: every global function and table the player's
// script start-up adds to Lua's own, read from the state it makes, with the
// arguments of those the command registry has a syntax for.
bool MakeLuaFunctionsReference(std::string& out, std::string& problem);

// The built-in classes (every class of the type and basic-type tables after
// DeclareBuiltins), by name; valid while the built-ins are declared.
std::vector<const ClassDef*> TavroBuiltinClasses();

// The "Tavro classes" section: the built-in enums and classes with one line
// per member, types as the language writes them.
bool MakeTavroClassesReference(std::string& out, std::string& problem);

// The reference's text; false with the reason when the command table and
// CommandDocs disagree (a command without a line, or a line without one),
// when a constant of a fixed set is not the value scripts see, or when
// FieldDocs misses a field of a table the reader takes or names one no table
// has.
bool MakeReference(std::string& out, std::string& problem);
