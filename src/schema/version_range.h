#pragma once
// Which data versions hold a field or a table, answered from the schema data
// alone. The rules are those by which a type group lays out its fields: a
// field is kept when the loaded or the program version lies in its effective
// range, sits in the legacy block when the program version is past its end,
// and is stored (read from the file) only when the loaded version lies in it.
#include "schema/schema_data.h"

namespace schema {

// v lies in [from, to); -1 leaves an end open.
constexpr bool VersionInRange(int v, int from, int to) { return (from == -1 || v >= from) && (to == -1 || v < to); }

constexpr bool VersionInRange(int v, VersionRange r) { return VersionInRange(v, r.from, r.to); }

// The one range that decides where a field exists: the project range for
// project-only fields, the savegame range for savegame-only fields, and for
// fields of both kinds of file the union of the two (an open end wins).
constexpr VersionRange EffectiveRange(int mode, VersionRange project, VersionRange savegame) {
  if (mode == kProjectFiles) return project;
  if (mode == kSavegames) return savegame;
  VersionRange r{};
  r.from = (project.from == -1 || savegame.from == -1) ? int16_t(-1)
                                                       : (project.from > savegame.from ? project.from : savegame.from);
  r.to = (project.to == -1 || savegame.to == -1) ? int16_t(-1) : (project.to > savegame.to ? project.to : savegame.to);
  return r;
}

constexpr VersionRange EffectiveRange(const FieldDef& f) { return EffectiveRange(f.mode, f.project, f.savegame); }

enum class FieldPlacement {
  kAbsent,            // neither the loaded nor the program version has it
  kCurrent,           // current block, read from data of the loaded version
  kCurrentNotStored,  // current block, but data of the loaded version lack it
  kLegacy,            // legacy block: only the older loaded version has it
};

constexpr FieldPlacement PlaceField(const FieldDef& f, int loadedVersion, int programVersion = kProgramDataVersion) {
  const VersionRange r = EffectiveRange(f);
  const bool loaded = VersionInRange(loadedVersion, r);
  if (!loaded && !VersionInRange(programVersion, r)) return FieldPlacement::kAbsent;
  if (r.to != -1 && programVersion >= r.to) return FieldPlacement::kLegacy;
  return loaded ? FieldPlacement::kCurrent : FieldPlacement::kCurrentNotStored;
}

// Whether a file of this kind and version carries the table. (A field's
// presence follows its effective range instead, see PlaceField.)
constexpr bool TableInFile(const TableDef& t, bool savegameFile, int version) {
  const bool kindMatches = t.mode == kBothFiles || (t.mode == kSavegames) == savegameFile;
  return kindMatches && VersionInRange(version, savegameFile ? t.savegame : t.project);
}

}  // namespace schema
