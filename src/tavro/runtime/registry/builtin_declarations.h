#pragma once
// The start-up declarations: everything a game's compiled scripts may name
// without declaring it. Run once the game file is open and before its
// script blocks are loaded; UnloadScripts empties the tables again.
#include <string>
#include <vector>

class ClassDef;
class ExtensionDef;
class TKestralune;
struct NativeClass;
struct NativeEnum;

// The type words, the native enumerations and classes of the registry, the
// core and engine classes over the database's schema, their resolution,
// the table classes' vtables, then the embedded standard library. Errors
// of the built-ins or of the library are logged at level 0; start-up goes
// on without what failed.
void DeclareBuiltins(const TKestralune& database);
// The same with another library text (stored form without its leading
// "#"); a text that does not unpack (an empty one too) is logged as
// "decompressing code failed" and declares no library.
void DeclareBuiltinsWithLibrary(const TKestralune& database, const std::string& libraryText);

// The embedded library's stored text (without the "#"), written by
// tools/tavrolib into library/embedded_library_text.cpp.
const std::string& EmbeddedLibraryText();

// The library's extensions, owned until the scripts are unloaded.
std::vector<ExtensionDef*>& LibraryExtensions();
// Deletes the library's extensions and what they entered into the shared
// array class; part of unloading.
void ReleaseLibrary();

// One registry record as a declaration (the enumeration in EnumTable, the
// class in the kind table or the type table).
ClassDef* DeclareNativeClass(const NativeClass& record);
void DeclareNativeEnum(const NativeEnum& record);
