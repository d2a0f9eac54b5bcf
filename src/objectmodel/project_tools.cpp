/*
 * Loads project files in binary or XML form into a database, writes that database out in either
 * form, and prints its contents as text. A conversion is a load followed by a write on the
 * caller's database, and the savegame flag settled by the load carries over to the write. When the
 * kind of an XML input is left open, the name of its root element decides it. The dump needs a
 * database that is already filled. Failures come back as false, with a message if the caller
 * passed a string for one.
 */
#include "objectmodel/project_tools.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/container/game_files.h"
#include "foundation/io/file.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/io/paths.h"
#include "foundation/text/text_convert.h"
#include "objectmodel/binary_project.h"
#include "objectmodel/data_group.h"
#include "objectmodel/database.h"
#include "objectmodel/field_value.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/object_ref.h"
#include "objectmodel/project_document.h"
#include "objectmodel/table.h"
#include "objectmodel/type_group.h"
#include "objectmodel/xml_names.h"
#include "objectmodel/xml_writer.h"

namespace {

// Gives ValueToText the names of linked objects. It holds only a reference, so the database must
// outlive it; a target that is missing or not usable yields false and leaves `name` untouched.
class TNameResolver : public TLinkNameResolver {
 public:
  explicit TNameResolver(const TKestralune& db) : db_(db) {}
  bool GetObjectName(const TObjectId& target, TString& name) const override {
    const TKestraluneObject* object = db_.FindObject(target);
    if (!object || !object->IsUsable()) return false;
    name = object->GetName().ToWide();
    return true;
  }

 private:
  const TKestralune& db_;
};

// One value per line: line breaks are shown, not written.
std::string OneLine(const TString& text) {
  std::string s = WideToUtf8(text);
  std::string out;
  out.reserve(s.size());
  // Going byte by byte is sound in UTF-8: the bytes of a multi-byte character are all 0x80 or
  // above, so none can be taken for a line break.
  for (char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

bool ParseId(const std::string& text, int32_t& out) {
  // Nine characters at most keep the value within 999999999, so the sum below cannot overflow 32
  // bits. "-12" gives -12; "", "-" and "+5" are refused, and `out` is then left unchanged.
  if (text.empty() || text.size() > 9) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  int32_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  out = text[0] == '-' ? -v : v;
  return true;
}

// -1 for the game object, -2 when there is no such table.
int32_t FindTable(const TKestralune& db, const std::string& name) {
  int32_t index = 0;
  // A number is final: if it names no table the answer is -2, and the names are not tried.
  if (ParseId(name, index)) return index == -1 || db.TableAt(index) ? index : -2;
  const TString wide = WideFromUtf8(name.c_str());
  // The first hit wins, in the order plural, singular, enum name. All three lookups run before the
  // loop starts, since the list is built first.
  for (int32_t found : {db.GetTableIndexByPlural(wide, false), db.GetTableIndexBySingular(wide, false),
                        db.GetTableIndexByEnumName(wide, false)}) {
    if (found != -2) return found;
  }
  return -2;
}

std::string FieldName(int32_t fieldId) {
  const char* name = GetXMLName(fieldId);
  if (name && *name) return name;
  // A field without an XML name still gets a distinct label, such as "T57" for id 57.
  return "T" + std::to_string(fieldId);
}

void DumpObject(const TKestralune& db, const TKestraluneObject& object, std::string& out) {
  out += "id " + std::to_string(object.GetId().GetObjectId()) + "\n";
  out += "name " + OneLine(object.GetName().ToWide()) + "\n";
  out += "order " + std::to_string(object.GetOrder()) + "\n";
  out += "parent " + FormatObjectId(object.GetParentId()) + "\n";
  out += "revision " + std::to_string(object.GetRevision()) + "\n";
  const TNameResolver names(db);
  const TDataGroup* group = object.GetDataGroup();
  for (const TFieldDescriptor& d : object.GetTypeGroup()->Fields()) {
    if (d.IsLegacy()) continue;
    const void* slot = group->GetSlot(d);
    // A field for which the group returns no slot has no value to print, so its line is left out.
    if (!slot) continue;
    out += FieldName(d.GetFieldId()) + " " + OneLine(ValueToText(d.GetKind(), slot, &names)) + "\n";
  }
}

}  // namespace

// The arguments choose the depth: no table lists the tables, a table alone lists its objects, and
// a table with an object prints that object's fields. Text is appended to `out`, which is not
// cleared first.
bool DumpDatabase(const TKestralune& db, std::string& out, const std::string& table, const std::string& object,
                  std::string* error) {
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  if (table.empty()) {
    out += "-1 Game " + std::to_string(db.GameObject() ? 1 : 0) + "\n";
    for (int32_t i = 0; i < db.GetTableSlotCount(); ++i) {
      // Slots may be empty. The number printed is the slot index, not a running count, so it can
      // be passed back as `table`.
      if (!db.TableAt(i)) continue;
      out +=
          std::to_string(i) + " " + db.GetTablePluralName(i, false) + " " + std::to_string(db.GetObjectCount(i)) + "\n";
    }
    return true;
  }
  const int32_t index = FindTable(db, table);
  if (index == -2) return fail("no table '" + table + "'");

  // The game object goes into the same list as table objects would, so the code below handles both
  // alike.
  TKesObjRefList objects;
  if (index == -1) {
    if (db.GameObject()) objects.PushBackObject(db.GameObject());
  } else {
    db.GetTableObjects(index, objects, false);
  }
  if (object.empty()) {
    for (const TKesObjRef& h : objects) {
      out += std::to_string(h.GetId().GetObjectId()) + " " + std::to_string(h.GetOrder()) + " " +
             FormatObjectId(h->GetParentId()) + " " + OneLine(h->GetName().ToWide()) + "\n";
    }
    return true;
  }
  int32_t id = 0;
  // Text that parses as an id is matched by id only, so an object named "12" is not found by that
  // name. Among objects sharing a name, the first in the list is printed.
  const bool byId = ParseId(object, id);
  const TCompactString name(WideFromUtf8(object.c_str()));
  for (const TKesObjRef& h : objects) {
    if (h.IsEmpty()) continue;
    if (byId ? h.GetId().GetObjectId() == id : h->GetName().Compare(name) == 0) {
      DumpObject(db, *h.Get(), out);
      return true;
    }
  }
  return fail("table '" + table + "' has no object '" + object + "'");
}

namespace {

// Returning false lets callers report and leave in one statement; `error` may be null.
bool Fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

std::string Utf8(const TString& text) { return WideToUtf8(text); }

// The name of the root element: after the declaration, processing
// instructions, comments and white space.
std::string RootName(const char* text, size_t size) {
  // For "<?xml?>", a line break and "<SaveGame v=", the declaration ends at 7, the break moves i
  // to 8, and j stops at the space at 17, giving the 8 characters from 9 on.
  size_t i = 0;
  if (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) i = 3;
  while (i < size) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c != '<') return std::string();
    const char* end = nullptr;
    if (i + 1 < size && text[i + 1] == '?') {
      // strstr ignores `size`, so the text must end with a zero byte; a match that ends beyond
      // `size` is refused after the branches.
      const char* at = std::strstr(text + i, "?>");
      end = at ? at + 2 : nullptr;
    } else if (i + 3 < size && std::strncmp(text + i, "<!--", 4) == 0) {
      const char* at = std::strstr(text + i, "-->");
      end = at ? at + 3 : nullptr;
    } else {
      size_t j = i + 1;
      while (j < size && text[j] != ' ' && text[j] != '>' && text[j] != '/' && text[j] != '\t' && text[j] != '\r' &&
             text[j] != '\n') {
        ++j;
      }
      return std::string(text + i + 1, j - i - 1);
    }
    if (!end || end > text + size) return std::string();
    i = static_cast<size_t>(end - text);
  }
  return std::string();
}

bool HasExtension(const TString& path, const char16_t* ext) {
  const size_t dot = path.rfind(u'.');
  const size_t sep = path.find_last_of(u"\\/");
  // A dot before the last separator belongs to a directory: "a.xob/out" has no extension.
  if (dot == TString::npos || (sep != TString::npos && dot < sep)) return false;
  return path.compare(dot + 1, TString::npos, ext) == 0;
}

}  // namespace

bool DetectProjectKind(const TString& path, const TString& password, bool& savegame, std::string* error) {
  TXodFile file;
  if (!OpenFileInContainer(file, path)) return Fail(error, "cannot open '" + Utf8(path) + "'");
  file.CheckBinaryMagic();
  // Binary input is reported as a project without looking further; only XML text is searched for a
  // root name.
  if (file.IsBinary()) {
    savegame = false;
    return true;
  }
  TMemoryBuffer text;
  std::string reason;
  if (!ReadProjectText(file, password, text, &reason)) {
    return Fail(error, "cannot read '" + Utf8(path) + "': " + reason);
  }
  const char* data = reinterpret_cast<const char*>(text.GetData());
  // The text ends with one zero byte.
  savegame = RootName(data, text.GetLength() > 0 ? static_cast<size_t>(text.GetLength()) - 1 : 0) == "SaveGame";
  return true;
}

bool LoadProjectFile(TKestralune& db, const TString& path, const TConvertOptions& options, bool& savegame,
                     std::string* error) {
  // With Detect this starts as false, and for a binary file it stays so; only the text branch
  // below goes on to detect the kind.
  savegame = options.kind == TProjectKind::Savegame;
  TXodFile file;
  if (!OpenFileInContainer(file, path)) return Fail(error, "cannot open '" + Utf8(path) + "'");
  file.CheckBinaryMagic();
  int32_t version = 0;
  bool ok = false;
  if (file.IsBinary()) {
    // The binary reader checks the whole document before it empties the
    // database; parents and the link index are completed as a load does.
    file.SetSavegame(savegame);
    ok = ReadBinaryProject(db, file, 2, nullptr, &version, nullptr);
    if (ok) {
      db.SetupParents();
      db.SortLinkRecords();
    }
  } else {
    // Detection and Load each take the path rather than this handle, which served only to check
    // the magic.
    file.Close();
    if (options.kind == TProjectKind::Detect && !DetectProjectKind(path, options.password, savegame, error)) {
      // The detection has already stored its own, more exact message, so it is not replaced by the
      // general one below.
      return false;
    }
    ok = db.Load(path, options.password, savegame, 2, &version, nullptr, nullptr);
  }
  if (!ok) return Fail(error, "cannot load '" + Utf8(path) + "' as a " + (savegame ? "savegame" : "project"));
  return true;
}

bool WriteProjectFile(TKestralune& db, const TString& out, bool savegame, TProjectForm form, std::string* error) {
  if (out.empty()) return Fail(error, "no output file");
  const bool binary = form == TProjectForm::Binary || (form == TProjectForm::ByExtension && HasExtension(out, u"xob"));
  // Writing beside the target and renaming at the end keeps an existing output intact if the write
  // fails halfway.
  const TString temporary = out + u".tmp";
  bool ok = false;
  if (binary) {
    // The animations are named only on the XML path, where a failure to do so counts as a failed
    // write.
    ok = WriteBinaryProject(db, temporary, nullptr, savegame, nullptr);
  } else if (db.NameAnimations()) {
    // The writer's scope ends before the temporary file is renamed or removed, so it is destroyed
    // by then.
    TXMLFileWriter writer;
    if (writer.Open(temporary)) {
      writer.SetSavegame(savegame);
      ok = db.WriteXML(writer, nullptr, true) && writer.Finish();
    }
  }
  const std::string from = ResolvePath(temporary);
  if (!ok) {
    std::remove(from.c_str());
    return Fail(error, "writing '" + Utf8(out) + "' failed");
  }
  const std::string to = ResolvePath(out);
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    // The reason is copied before the cleanup, because std::remove may overwrite errno.
    const std::string reason = std::strerror(errno);
    std::remove(from.c_str());
    return Fail(error, "cannot rename '" + from + "' to '" + to + "': " + reason);
  }
  return true;
}

bool ConvertProjectFile(TKestralune& db, const TString& in, const TString& out, const TConvertOptions& options,
                        std::string* error) {
  bool savegame = false;
  // Nothing is written unless the load succeeded. The loaded contents remain in `db` afterwards,
  // even if the write fails.
  return LoadProjectFile(db, in, options, savegame, error) && WriteProjectFile(db, out, savegame, options.form, error);
}
