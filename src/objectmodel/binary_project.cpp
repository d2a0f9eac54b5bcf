/*
 * Stores the object database as a binary document and loads it back. The payload holds a schema
 * tree of numeric ids, a short header, the game object's values and then one section per table;
 * values carry no tags or lengths of their own, so writer and reader must walk the same fields in
 * the same order. Writing builds the schema from the layouts and then emits the values. Reading
 * turns the schema into a TDocumentPlan, resolves it against the database, and either applies it
 * in one walk or checks every value first and applies afterwards. A load split into phases 0 and 1
 * shares one payload, kept between the calls under a mutex.
 */
#include "objectmodel/binary_project.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/io/memory_buffer.h"
#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "foundation/text/text_convert.h"
#include "objectmodel/data_group.h"
#include "objectmodel/kbin_stream.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/table.h"
#include "objectmodel/type_group.h"
#include "objectmodel/xml_names.h"
#include "objectmodel/xml_writer.h"

namespace {

// XML name ids that make up the schema tree's fixed part; the root and the
// game object's node are the game's (see TKestralune::TFileLayout).
constexpr uint16_t kProjectTypeLeaf = kXmlProjectType;
constexpr uint16_t kRevisionAttrLeaf = kXmlRevision;
constexpr uint16_t kVersionLeaf = kXmlVersion;
constexpr uint16_t kNameLeaf = kXmlName;
constexpr uint16_t kIdLeaf = kXmlId;
constexpr uint16_t kOrderLeaf = kXmlOrder;
constexpr uint16_t kRevisionLeaf = kXmlLastModified;

// A function and not a constant, because the id comes from the database's file layout. It is
// narrowed to 16 bits like the other schema ids.
uint16_t GameNodeId(const TKestralune& db) { return uint16_t(db.GetFileLayout().gameElementId); }
constexpr uint32_t kPayloadReserve = 31457280;

// Link targets hold a signed 24-bit object id, -8388608 to 8388607. This is wider than what an
// object's own id may be: ReadObjectHeader refuses negative ids.
constexpr int32_t kMinObjectId = -(1 << 23);
constexpr int32_t kMaxLinkObjectId = (1 << 23) - 1;

// These leaves describe an object's header. ReadObjectHeader consumes their values, so
// ResolveLeaves must not look them up as layout fields.
bool IsIdentityLeaf(int32_t id) { return id == kNameLeaf || id == kIdLeaf || id == kOrderLeaf || id == kRevisionLeaf; }

// The payload that phase 0 leaves for phase 1.
struct TKeptPayload {
  // ReadBinaryProject holds this for its whole run, so loads go one at a time. It is not
  // recursive: code called during a load must not start another load or release the payload on the
  // same thread.
  std::mutex lock;
  // Set at the end of a successful phase 0 and freed at the end of a successful phase 1 or whole
  // load. A failed call leaves it as it was.
  std::unique_ptr<TMemoryBuffer> payload;
};

// One payload for the whole process, not one per database, so phase 1 has to follow the phase 0
// call for the same document.
TKeptPayload& Kept() {
  static TKeptPayload kept;
  return kept;
}

// ---- writing --------------------------------------------------------------------

void WriteSpriteValue(TKbinWriter& w, const TSprite& s) {
  // ReadSpriteValue expects exactly this order. With both strings empty the value takes seven
  // 4-byte words, the 28 of kSpriteBytes.
  w.String(s.GetPath());
  w.Int32(s.GetPause());
  w.String(s.GetName());
  w.Int32(s.GetPosition().x);
  w.Int32(s.GetPosition().y);
  w.Int32(s.GetTransparency());
  w.Int32(int32_t(s.GetTranspColor()));
}

// The link's own field id is not stored. The reader supplies it from the schema leaf that the
// value belongs to.
void WriteLinkValue(TKbinWriter& w, const TLink& link) {
  w.Int32(link.GetTarget().GetObjectId());
  w.Int32(link.GetTarget().GetTableIndex());
  w.Byte(link.IsAny() ? 1 : 0);
  w.Byte(link.IsParentLink() ? 1 : 0);
}

void WriteRectValue(TKbinWriter& w, const TRect& r) {
  w.Int32(r.x);
  w.Int32(r.y);
  w.Int32(r.width);
  w.Int32(r.height);
}

// Writes the count and then the items back to back, without padding or an end mark. An empty list
// is just a zero count, 4 bytes.
template <typename T, typename F>
void WriteList(TKbinWriter& w, const TValueVector<T>& items, F item) {
  w.Int32(int32_t(items.size()));
  for (const T& v : items) item(w, v);
}

// Each kind's bytes here must match the same case of ReadValue. Nothing in the payload marks where
// a value ends, so a difference of one byte would shift everything after it.
void WriteValue(TKbinWriter& w, int32_t kind, void* slot) {
  switch (kind) {
    case kFieldBool:
      w.Byte(SlotBool(slot) ? 1 : 0);
      break;
    case kFieldInt:
      w.Int32(SlotInt(slot));
      break;
    case kFieldFloat:
      w.Float(SlotFloat(slot));
      break;
    case kFieldString:
      w.String(SlotString(slot));
      break;
    case kFieldPath: {
      // The stored form uses forward slashes; the object keeps them too.
      TCompactString& path = SlotPath(slot);
      // The replacement is done in the slot itself, which is why the slot is not const. A path
      // without a buffer gives a null pointer and is written unchanged.
      if (char* p = path.Data()) std::replace(p, p + path.Size(), '\\', '/');
      w.String(path);
      break;
    }
    case kFieldPoint:
      w.Int32(SlotPoint(slot).x);
      w.Int32(SlotPoint(slot).y);
      break;
    case kFieldRect:
      WriteRectValue(w, SlotRect(slot));
      break;
    case kFieldSprite:
      WriteSpriteValue(w, SlotSprite(slot));
      break;
    case kFieldLink:
      WriteLinkValue(w, SlotLink(slot));
      break;
    case kFieldRectList:
      WriteList(w, SlotRectList(slot), WriteRectValue);
      break;
    case kFieldSpriteList:
      WriteList(w, SlotSpriteList(slot), WriteSpriteValue);
      break;
    case kFieldPointList:
      WriteList(w, SlotPointList(slot), [](TKbinWriter& o, const TPoint& p) {
        o.Int32(p.x);
        o.Int32(p.y);
      });
      break;
    // Both kinds share one slot type. Unlike a single path, the entries of a path list are written
    // as they are, without the change of slashes.
    case kFieldStringList:
    case kFieldPathList:
      WriteList(w, SlotStringList(slot), [](TKbinWriter& o, const TCompactString& s) { o.String(s); });
      break;
    case kFieldIntList:
      WriteList(w, SlotIntList(slot), [](TKbinWriter& o, int32_t v) { o.Int32(v); });
      break;
    case kFieldFloatList:
      WriteList(w, SlotFloatList(slot), [](TKbinWriter& o, float v) { o.Float(v); });
      break;
    case kFieldLinkList:
      WriteList(w, SlotLinkList(slot), WriteLinkValue);
      break;
    case kFieldTextList:
      WriteList(w, SlotTextList(slot), [](TKbinWriter& o, const TLanguageText& t) {
        o.String(t.text);
        o.String(t.sound);
        o.Int32(t.language);
      });
      break;
    // One byte per entry after the count, so that the reader can hand the whole run to AssignBytes
    // as one block.
    case kFieldBoolList: {
      const TBoolList& bits = SlotBoolList(slot);
      w.Int32(bits.Size());
      for (int32_t i = 0; i < bits.Size(); ++i) w.Byte(bits.Get(i) ? 1 : 0);
      break;
    }
    default:
      break;  // kinds 5 and 19 hold nothing
  }
}

// A value of a field that the object has no slot for (a dropped legacy
// block): the default value of the kind keeps the document decodable.
void WriteDefaultValue(TKbinWriter& w, int32_t kind) {
  // A kind without storage writes nothing, just as ReadValue consumes nothing for kinds 5 and 19.
  if (SlotSize(kind) <= 0) return;
  std::vector<unsigned char> raw(size_t(SlotSize(kind)) + kSlotAlignment);
  // Moves the start up to the next aligned address; the extra kSlotAlignment bytes above leave
  // room for it. With an alignment of 8 and an address that leaves remainder 3, the shift is (8 -
  // 3) % 8 = 5; with remainder 0 the outer modulo gives 0 instead of 8.
  void* slot =
      raw.data() + (kSlotAlignment - reinterpret_cast<uintptr_t>(raw.data()) % kSlotAlignment) % kSlotAlignment;
  InitValue(kind, slot);
  WriteValue(w, kind, slot);
  // The vector only knows raw bytes and runs no destructor for the value built in them, so what
  // InitValue made has to be ended by hand.
  DestroyValue(kind, slot, nullptr);
}

// `fields` must be the list that the schema leaves were made from. The schema promises a value of
// every listed field for each object, so a missing slot still has to produce bytes.
void WriteValues(TKbinWriter& w, const TDataGroup& group, const std::vector<const TFieldDescriptor*>& fields) {
  for (const TFieldDescriptor* d : fields) {
    if (void* slot = group.GetSlot(*d)) {
      WriteValue(w, d->GetKind(), slot);
    } else {
      WriteDefaultValue(w, d->GetKind());
    }
  }
}

// Takes the id before it is cut to 16 bits, because the cast would turn an id that is too large
// into another valid-looking one: 65537 would become 1.
bool FitsSchema(int32_t id, size_t children) {
  return id >= 0 && id <= kKbinMaxSchemaId && children <= size_t(kKbinMaxSchemaChildren);
}

// Ties a table to the field list its schema node was built from, so that the later value loop
// writes the same fields in the same order. The pointers are borrowed from the database.
struct TWrittenTable {
  TTable* table;
  std::vector<const TFieldDescriptor*> fields;
  // True for a project file and for a savegame's own tables: name and revision are then stored
  // too. Otherwise the objects come from the project, and id and order are enough.
  bool withNames;
};

// ---- reading --------------------------------------------------------------------

// Where decoded links go while the values are applied.
struct TLinkTarget {
  // Stays null in the dry pass, which never calls Record or Forget.
  TKestralune* db = nullptr;
  TObjectId holder;
  // Has to be set before each field is read, since it becomes the field id of the decoded links.
  int32_t fieldId = -1;
  bool savegame = false;
  // False when phase 1 applies the game object again: phase 0 has already recorded its links, and
  // a second round would add them twice.
  bool record = true;

  // Parent links wait in a pending list instead of becoming link records. Empty links and those
  // marked as any have no single target and are left out.
  void Record(const TLink& link) const {
    if (!record || link.IsAny() || link.IsEmpty()) return;
    if (link.IsParentLink()) {
      db->AddPendingParent(holder, link.GetTarget(), link.GetFieldId());
    } else {
      db->AddLinkRecord(holder, link.GetTarget(), link.GetFieldId(), false);
    }
  }
  // Needed for savegames only, where objects of the project are overwritten in place; a project
  // load starts from cleared contents. It must run before the slot changes, because the old target
  // identifies the record to remove.
  void Forget(const TLink& link) const {
    if (savegame && !link.IsEmpty() && !link.IsParentLink()) {
      db->RemoveLinkRecord(holder, link.GetTarget(), link.GetFieldId());
    }
  }
};

// Each reader decodes one value; with kApply false it only checks the bytes
// (the dry pass), with kApply true it stores into `slot`.
template <bool kApply>
bool ReadStringValue(TKbinReader& r, TCompactString* out) {
  // The length alone bounds the text. A length of 0 clears the target, so an older value in a
  // reused slot does not survive.
  const char* text;
  int32_t n;
  if (!r.StringBytes(text, n)) return false;
  if constexpr (kApply) {
    if (n == 0) {
      out->Clear();
    } else {
      out->SetRange(text, text + n);
    }
  }
  return true;
}

template <bool kApply>
bool ReadPointValue(TKbinReader& r, TPoint* out) {
  int32_t x, y;
  if (!r.Int32(x) || !r.Int32(y)) return false;
  if constexpr (kApply) out->Set(x, y);
  return true;
}

template <bool kApply>
bool ReadRectValue(TKbinReader& r, TRect* out) {
  int32_t v[4];
  for (int32_t& x : v) {
    if (!r.Int32(x)) return false;
  }
  if constexpr (kApply) *out = TRect(v[0], v[1], v[2], v[3]);
  return true;
}

template <bool kApply>
bool ReadSpriteValue(TKbinReader& r, TSprite* out) {
  const char *path, *name;
  int32_t pathSize, nameSize, pause, x, y, mode, colour;
  // Reads all seven parts before storing one, so a payload that ends in the middle leaves the
  // sprite untouched.
  if (!r.StringBytes(path, pathSize) || !r.Int32(pause) || !r.StringBytes(name, nameSize) || !r.Int32(x) ||
      !r.Int32(y) || !r.Int32(mode) || !r.Int32(colour)) {
    return false;
  }
  if constexpr (kApply) {
    if (pathSize)
      out->GetPath().SetRange(path, path + pathSize);
    else
      out->GetPath().Clear();
    if (nameSize)
      out->GetName().SetRange(name, name + nameSize);
    else
      out->GetName().Clear();
    out->SetPause(pause);
    out->SetPosition(TPoint(x, y));
    // The colour travels as a signed integer and is cast back here: 0xFFFFFFFF is stored as -1 and
    // returns unchanged.
    out->SetTransparency(mode, uint32_t(colour));
  }
  return true;
}

struct TLinkBytes {
  int32_t id, table;
  uint8_t any, parent;
};

bool ReadLinkBytes(TKbinReader& r, TLinkBytes& l) {
  if (!r.Int32(l.id) || !r.Int32(l.table) || !r.Byte(l.any) || !r.Byte(l.parent)) return false;
  // Keeps the id within 24 bits and the table index within a signed byte. (8388607, 127) passes;
  // (8388608, 0) and (5, 128) are refused.
  if (l.id < kMinObjectId || l.id > kMaxLinkObjectId || l.table < -128 || l.table > 127) {
    r.Refuse("link target (" + std::to_string(l.id) + ", " + std::to_string(l.table) + ") out of range");
    return false;
  }
  return true;
}

template <bool kApply>
bool ReadLinkValue(TKbinReader& r, TLink* out, const TLinkTarget& to) {
  TLinkBytes l;
  if (!ReadLinkBytes(r, l)) return false;
  if constexpr (kApply) {
    // The order matters: drop the record of the old target while the slot still holds it, then
    // overwrite the link, then record the new target.
    to.Forget(*out);
    out->SetFromAttributes(l.id, l.table, to.fieldId, l.parent != 0, l.any != 0);
    to.Record(*out);
  }
  return true;
}

template <bool kApply, typename T, typename F>
bool ReadList(TKbinReader& r, TValueVector<T>* out, uint32_t itemSize, F item) {
  int32_t n;
  // The smallest item size lets the count be judged against the bytes at hand before resize
  // allocates memory for it.
  if (!r.Count(n, itemSize)) return false;
  if constexpr (kApply) {
    out->clear();
    // Sizing the list first gives each item reader a finished element to fill. A failure in the
    // loop leaves the remaining elements at their defaults.
    out->resize(size_t(n));
  }
  for (int32_t i = 0; i < n; ++i) {
    // In the dry pass `out` is null; the conditional then yields nullptr without evaluating the
    // element access.
    if (!item(r, kApply ? &(*out)[size_t(i)] : nullptr)) return false;
  }
  return true;
}

// Smallest encoded sizes of list items, for the count checks.
constexpr uint32_t kRectBytes = 16;
constexpr uint32_t kSpriteBytes = 28;
constexpr uint32_t kPointBytes = 8;
// Two integers and two flag bytes without padding, so 10 and not 12.
constexpr uint32_t kLinkBytes = 10;
constexpr uint32_t kTextBytes = 12;

// With kApply false the reader still advances past the value. The apply functions use this for
// fields that have no slot, which keeps the position right for the next field.
template <bool kApply>
bool ReadValue(TKbinReader& r, int32_t kind, void* slot, const TLinkTarget& to) {
  switch (kind) {
    case kFieldBool: {
      bool v;
      if (!r.Bool(v)) return false;
      if constexpr (kApply) SlotBool(slot) = v;
      return true;
    }
    case kFieldInt: {
      int32_t v;
      if (!r.Int32(v)) return false;
      if constexpr (kApply) SlotInt(slot) = v;
      return true;
    }
    case kFieldFloat: {
      float v;
      if (!r.Float(v)) return false;
      if constexpr (kApply) SlotFloat(slot) = v;
      return true;
    }
    // Strings and paths share an encoding and a slot accessor. Slashes are not converted here, as
    // the writer has already done so.
    case kFieldString:
    case kFieldPath:
      return ReadStringValue<kApply>(r, kApply ? &SlotString(slot) : nullptr);
    case kFieldPoint:
      return ReadPointValue<kApply>(r, kApply ? &SlotPoint(slot) : nullptr);
    case kFieldRect:
      return ReadRectValue<kApply>(r, kApply ? &SlotRect(slot) : nullptr);
    case kFieldSprite:
      return ReadSpriteValue<kApply>(r, kApply ? &SlotSprite(slot) : nullptr);
    case kFieldLink:
      return ReadLinkValue<kApply>(r, kApply ? &SlotLink(slot) : nullptr, to);
    case kFieldRectList:
      return ReadList<kApply>(r, kApply ? &SlotRectList(slot) : nullptr, kRectBytes, ReadRectValue<kApply>);
    case kFieldSpriteList:
      return ReadList<kApply>(r, kApply ? &SlotSpriteList(slot) : nullptr, kSpriteBytes, ReadSpriteValue<kApply>);
    case kFieldPointList:
      return ReadList<kApply>(r, kApply ? &SlotPointList(slot) : nullptr, kPointBytes, ReadPointValue<kApply>);
    case kFieldStringList:
    case kFieldPathList:
      return ReadList<kApply>(r, kApply ? &SlotStringList(slot) : nullptr, 4, ReadStringValue<kApply>);
    case kFieldIntList:
      return ReadList<kApply>(r, kApply ? &SlotIntList(slot) : nullptr, 4, [](TKbinReader& in, int32_t* v) {
        int32_t x;
        if (!in.Int32(x)) return false;
        if constexpr (kApply) *v = x;
        return true;
      });
    case kFieldFloatList:
      return ReadList<kApply>(r, kApply ? &SlotFloatList(slot) : nullptr, 4, [](TKbinReader& in, float* v) {
        float x;
        if (!in.Float(x)) return false;
        if constexpr (kApply) *v = x;
        return true;
      });
    case kFieldTextList:
      return ReadList<kApply>(r, kApply ? &SlotTextList(slot) : nullptr, kTextBytes,
                              [](TKbinReader& in, TLanguageText* t) {
                                int32_t language;
                                if (!ReadStringValue<kApply>(in, kApply ? &t->text : nullptr) ||
                                    !ReadStringValue<kApply>(in, kApply ? &t->sound : nullptr) || !in.Int32(language)) {
                                  return false;
                                }
                                if constexpr (kApply) t->language = language;
                                return true;
                              });
    // Does not go through ReadList, because the old links must be forgotten before the list is
    // cleared, and each new link needs the field id and holder from `to`.
    case kFieldLinkList: {
      int32_t n;
      if (!r.Count(n, kLinkBytes)) return false;
      TLinkList* list = nullptr;
      if constexpr (kApply) {
        list = &SlotLinkList(slot);
        for (const TLink& old : *list) to.Forget(old);
        list->clear();
        list->reserve(size_t(n));
      }
      for (int32_t i = 0; i < n; ++i) {
        TLinkBytes l;
        if (!ReadLinkBytes(r, l)) return false;
        if constexpr (kApply) {
          list->emplace_back();
          list->back().SetFromAttributes(l.id, l.table, to.fieldId, l.parent != 0, l.any != 0);
          to.Record(list->back());
        }
      }
      return true;
    }
    case kFieldBoolList: {
      int32_t n;
      const uint8_t* bytes = nullptr;
      if (!r.Count(n, 1) || !r.Bytes(size_t(n), bytes)) return false;
      if constexpr (kApply) SlotBoolList(slot).AssignBytes(bytes, n);
      return true;
    }
    case 5:
    case 19:
      return true;
    // An unknown kind has an unknown length, so there is no way to find the value after it.
    default:
      r.Refuse("field of unknown kind " + std::to_string(kind));
      return false;
  }
}

// One schema leaf with the layout's descriptor for it. Lists of leaves keep the document's order,
// which can differ from the layout's own.
struct TLeaf {
  int32_t fieldId;
  const TFieldDescriptor* field;
};

// The fewest bytes a value of the kind takes.
uint32_t SmallestValueBytes(int32_t kind) {
  // The figures are lower bounds that go into TTablePlan::smallestObject. A figure that is too
  // high would refuse valid documents; one that is too low only weakens the count check.
  switch (kind) {
    case kFieldBool:
      return 1;
    case kFieldPoint:
      return kPointBytes;
    case kFieldRect:
      return kRectBytes;
    case kFieldSprite:
      return kSpriteBytes;
    case kFieldLink:
      return kLinkBytes;
    case 5:
    case 19:
      return 0;
    default:
      return 4;  // a number, a string's size or a list's count
  }
}

// What the schema says of one table, bound to the table in the database. ResolvePlan fills all but
// `begin`, which CheckValues sets; a load in one walk does not need that offset.
struct TTablePlan {
  int32_t tableIndex = -1;
  TTable* table = nullptr;
  bool hasName = false;
  bool hasRevision = false;
  bool createsObjects = true;  // false: a savegame finds the project's objects
  std::vector<TLeaf> fields;
  uint32_t smallestObject = 8;  // bytes: every object has at least its id, order and values
  size_t begin = 0;             // payload offset of the table's first word
};

// The document as understood before its values are read. The tables stand in schema order, which
// is also the order of their sections in the payload.
struct TDocumentPlan {
  // Set when a section marker precedes the project type. The game object's values then start with
  // a revision.
  bool markers = false;
  int32_t projectType = 0;
  int32_t revision = 0;
  int32_t version = 0;
  bool hasGameNode = false;
  std::vector<TLeaf> gameFields;
  size_t gameBegin = 0;
  std::vector<TTablePlan> tables;
};

// Resolves a node's leaves to the layout's fields; a leaf the layout lacks
// cannot be read past, so the document is refused.
bool ResolveLeaves(TKbinReader& r, const TTypeGroup& layout, const std::vector<TKbinSchemaNode>& leaves, size_t first,
                   std::vector<TLeaf>& out) {
  for (size_t i = first; i < leaves.size(); ++i) {
    const int32_t id = leaves[i].id;
    // Values of identity leaves are read with the object header, so they take no place among the
    // fields.
    if (IsIdentityLeaf(id)) continue;
    const TFieldDescriptor* d = layout.FindField(id);
    if (!d) {
      layout.FindFieldOrDefault(id);  // logs the layout's own warning
      r.Refuse("field " + std::to_string(id) + " that the layout of element " +
               std::to_string(layout.GetElementNameId()) + " lacks");
      return false;
    }
    out.push_back({id, d});
  }
  return true;
}

// Reads the schema and the document header and resolves every node against
// the database; nothing of the database changes.
bool PlanDocument(TKbinReader& r, TDocumentPlan& plan, TKbinSchemaNode& root) {
  if (!ReadKbinSchema(r, root)) return false;
  int32_t first;
  if (!r.Int32(first)) return false;
  // The first word after the schema decides the form: either the marker, with the project type
  // behind it, or the project type itself. The comparison is unsigned because the word was read as
  // a signed integer.
  plan.markers = uint32_t(first) == kKbinSectionMarker;
  if (plan.markers && !r.Int32(first)) return false;
  plan.projectType = first;
  // Leaves the reader at the game object's part, where CheckValues or the single walk carries on.
  // The version is known here before any layout is consulted, so that the caller can switch
  // layouts first.
  return r.Int32(plan.revision) && r.Int32(plan.version);
}

// Binds each schema node to the game object or a table. It reads no further bytes; the reader
// serves only to carry the reason for a refusal.
bool ResolvePlan(TKbinReader& r, TKestralune& db, bool savegame, const TKbinSchemaNode& root, TDocumentPlan& plan) {
  // A negative slot count is raised to 0 first, as the cast to size_t would make it enormous.
  std::vector<bool> seen(size_t(std::max(db.GetTableSlotCount(), 0)), false);
  for (const TKbinSchemaNode& node : root.children) {
    // These three stand for header values that PlanDocument has already read.
    if (node.id == kVersionLeaf || node.id == kProjectTypeLeaf || node.id == kRevisionAttrLeaf) continue;
    if (node.id == GameNodeId(db)) {
      TKestraluneObject* game = db.GameObject();
      const TTypeGroup* layout = game && game->GetDataGroup() ? game->GetDataGroup()->GetTypeGroup() : nullptr;
      if (plan.hasGameNode) {
        r.Refuse("second game object node in the schema");
        return false;
      }
      if (!layout) {
        r.Refuse("game object node for a database without a game object layout");
        return false;
      }
      plan.hasGameNode = true;
      if (!ResolveLeaves(r, *layout, node.children, 0, plan.gameFields)) return false;
      continue;
    }
    TTablePlan table;
    table.tableIndex = db.GetTableIndex(node.id, true);
    table.table = db.TableAt(table.tableIndex);
    if (!table.table || !table.table->GetTypeGroup()) {
      r.Refuse("unknown table description " + std::to_string(node.id) + " in the schema");
      return false;
    }
    // A table may appear once only: CheckValues looks for repeated object ids within one plan, so
    // two plans for the same table would hide an id they have in common.
    if (seen[size_t(table.tableIndex)]) {
      r.Refuse("table description " + std::to_string(node.id) + " twice in the schema");
      return false;
    }
    seen[size_t(table.tableIndex)] = true;
    if (node.children.size() != 1) {
      r.Refuse("table description " + std::to_string(node.id) + " without exactly one object node");
      return false;
    }
    const std::vector<TKbinSchemaNode>& leaves = node.children[0].children;
    // The writer's order is name, id, order, revision and then the fields, or just id, order and
    // the fields. So a name can only be leaf 0, and a revision leaf 3.
    table.hasName = !leaves.empty() && leaves[0].id == kNameLeaf;
    table.hasRevision = leaves.size() > 3 && leaves[3].id == kRevisionLeaf;
    // A savegame table whose objects belong to the project looks them up by id; otherwise each
    // entry makes a new object.
    table.createsObjects = !savegame || table.table->IsSavegameOnly();
    if (!ResolveLeaves(r, *table.table->GetTypeGroup(), leaves, 0, table.fields)) return false;
    // Example: a table with names and revisions and two fields, a bool and a point, needs at least
    // 8 + 4 + 4 + 1 + 8 = 25 bytes per object.
    table.smallestObject = 8 + (table.hasName ? 4 : 0) + (table.hasRevision ? 4 : 0);
    for (const TLeaf& leaf : table.fields) table.smallestObject += SmallestValueBytes(leaf.field->GetKind());
    plan.tables.push_back(std::move(table));
  }
  return true;
}

// What precedes an object's values: its name, id, order and revision.
struct TObjectHeader {
  const char* name = nullptr;
  int32_t nameSize = 0;
  int32_t id = 0;
  int32_t order = 0;
  // Stays -1 when the table stores no revisions.
  int32_t revision = -1;
};

bool ReadObjectHeader(TKbinReader& r, const TTablePlan& table, TObjectHeader& out) {
  if (table.hasName && !r.StringBytes(out.name, out.nameSize)) return false;
  if (!r.Int32(out.id) || !r.Int32(out.order)) return false;
  if (table.hasRevision && !r.Int32(out.revision)) return false;
  // Zero is allowed, negative ids are not, although a link target may be negative.
  if (out.id < 0 || out.id > TTable::kMaxObjectId) {
    r.Refuse("object id " + std::to_string(out.id) + " out of range");
    return false;
  }
  return true;
}

// The dry pass over the values: every byte checked, every object id that
// would be created checked for range and uniqueness.
bool CheckValues(TKbinReader& r, TDocumentPlan& plan) {
  const TLinkTarget none;
  // Remembered so that a second reader can jump straight to the game object after this pass.
  plan.gameBegin = r.Position();
  if (plan.hasGameNode) {
    int32_t revision;
    // The revision is not used here but has to be consumed to reach the first field.
    if (plan.markers && !r.Int32(revision)) return false;
    for (const TLeaf& leaf : plan.gameFields) {
      if (!ReadValue<false>(r, leaf.field->GetKind(), nullptr, none)) return false;
    }
  }
  std::vector<int32_t> ids;
  for (TTablePlan& table : plan.tables) {
    table.begin = r.Position();
    int32_t word, versioned, count;
    if (!r.Int32(word)) return false;
    // Each section is tested for its own marker. With one, a versioned id follows; without one,
    // the word just read is passed over and the count comes next.
    if (uint32_t(word) == kKbinSectionMarker && !r.Int32(versioned)) return false;
    if (!r.Count(count, table.smallestObject)) return false;
    ids.clear();
    // Ids in strictly rising order cannot repeat, so the usual case needs no sort. For 3, 7, 7 the
    // second 7 clears the flag, and after sorting adjacent_find reports it; 5, 3, 9 is sorted too
    // but passes.
    bool ascending = true;
    for (int32_t i = 0; i < count; ++i) {
      TObjectHeader header;
      if (!ReadObjectHeader(r, table, header)) return false;
      const int32_t id = header.id;
      // Where objects are only looked up, a repeated id creates nothing, so it is not collected.
      if (table.createsObjects) {
        if (!ids.empty() && id <= ids.back()) ascending = false;
        ids.push_back(id);
      }
      for (const TLeaf& leaf : table.fields) {
        if (!ReadValue<false>(r, leaf.field->GetKind(), nullptr, none)) return false;
      }
    }
    if (!ascending) {
      std::sort(ids.begin(), ids.end());
      auto twice = std::adjacent_find(ids.begin(), ids.end());
      if (twice != ids.end()) {
        r.Refuse("object id " + std::to_string(*twice) + " twice in table description " +
                 std::to_string(table.table->GetDescriptionId()));
        return false;
      }
    }
  }
  return true;
}

// The apply functions check every read too: after CheckValues they cannot
// fail, and a load that walks the payload once relies on them.
bool ApplyGameObject(TKbinReader& r, TKestralune& db, const TDocumentPlan& plan, bool savegame, bool recordLinks) {
  // Called only when the plan has a game node, and ResolvePlan refuses such a node unless the game
  // object, its data group and its layout exist.
  TKestraluneObject* game = db.GameObject();
  TDataGroup* group = game->GetDataGroup();
  int32_t revision = 0;
  if (plan.markers && !r.Int32(revision)) return false;
  TLinkTarget to;
  to.db = &db;
  to.holder = game->GetId();
  to.savegame = savegame;
  to.record = recordLinks;
  for (const TLeaf& leaf : plan.gameFields) {
    to.fieldId = leaf.fieldId;
    bool read;
    if (void* slot = group->GetSlot(*leaf.field)) {
      read = ReadValue<true>(r, leaf.field->GetKind(), slot, to);
    } else {
      read = ReadValue<false>(r, leaf.field->GetKind(), nullptr, to);
    }
    if (!read) return false;
  }
  // The document stores only a revision for the game object. Its id and order are fixed and its
  // name is empty; the revision is 0 for a document without markers.
  group->SetLoadedIdentity(TObjectId::kGameObjectId, 1, revision, TCompactString());
  // Runs after all fields are in place and is left out for savegames, so that the state they
  // stored is kept.
  if (!savegame) group->GetTypeGroup()->RunStateDefaults(game);
  return true;
}

// `once`: the payload was not checked first, so an id that cannot be created
// refuses the document (after CheckValues none can fail).
bool ApplyTable(TKbinReader& r, TKestralune& db, const TTablePlan& table, bool savegame, bool once) {
  TTable* t = table.table;
  const TTypeGroup* layout = t->GetTypeGroup();
  int32_t word, count;
  if (!r.Int32(word)) return false;
  if (uint32_t(word) == kKbinSectionMarker) {
    int32_t versioned;
    if (!r.Int32(versioned)) return false;
    // Only a project sets the versioned id, and a negative one leaves the table's own value alone.
    if (!savegame && versioned >= 0) t->SetVersionedId(versioned);
  }
  if (!r.Count(count, table.smallestObject)) return false;
  // The count is bounded by the bytes that its objects need.
  if (table.createsObjects) t->ReserveForLoad(count);
  TLinkTarget to;
  to.db = &db;
  to.savegame = savegame;
  TCompactString name;
  for (int32_t i = 0; i < count; ++i) {
    TObjectHeader header;
    if (!ReadObjectHeader(r, table, header)) return false;
    const char* nameText = header.name;
    const int32_t nameSize = header.nameSize, id = header.id, order = header.order, revision = header.revision;
    TKestraluneObject* object = nullptr;
    // A savegame's object that the project lacks is made, as objects are.
    if (!table.createsObjects) object = db.FindObject(TObjectId(id, table.tableIndex));
    // Reached for tables that make their objects and for a savegame entry that the lookup did not
    // find. Without `once`, a null result is tolerated: the values below are then read and
    // dropped.
    if (!object) {
      object = t->CreateObjectForLoad(id);
      if (!object && once) {
        r.Refuse("object id " + std::to_string(id) + " twice in table description " +
                 std::to_string(t->GetDescriptionId()));
        return false;
      }
      // Name, order and revision are set on new objects only. An object found in the project keeps
      // the identity it has.
      if (object) {
        if (nameSize) {
          name.SetRange(nameText, nameText + nameSize);
        } else {
          name.Clear();
        }
        object->GetDataGroup()->SetLoadedIdentity(id, order, revision, name);
      }
    }
    TDataGroup* group = object ? object->GetDataGroup() : nullptr;
    // Must be set before the fields are read, since link records are filed under the holder.
    if (group) to.holder = object->GetId();
    for (const TLeaf& leaf : table.fields) {
      to.fieldId = leaf.fieldId;
      void* slot = group ? group->GetSlot(*leaf.field) : nullptr;
      const bool read = slot ? ReadValue<true>(r, leaf.field->GetKind(), slot, to)
                             : ReadValue<false>(r, leaf.field->GetKind(), nullptr, to);
      if (!read) return false;
    }
    // This may come only after the field loop, which has moved the reader to the next object's
    // header.
    if (!object) continue;
    if (!savegame) layout->RunStateDefaults(object);
    t->BumpNextId(id);
  }
  return true;
}

// Tests the level first to avoid building the strings for nothing. Falls back to the path for a
// file without a name.
void LogReadError(const TXodFile& file, const std::string& why) {
  if (LogLevel < kLogError) return;
  const TString name = file.GetFileName().empty() ? file.GetPath() : file.GetFileName();
  LogChecked(kLogError, u"Error reading binary project file '%s': %s", ShownPath(name), why);
}

}  // namespace

// For a load that will not go on to phase 1. It waits for a running load to end, and does nothing
// when no payload is kept.
void ReleaseKeptBinaryPayload() {
  TKeptPayload& kept = Kept();
  std::lock_guard<std::mutex> hold(kept.lock);
  kept.payload.reset();
}

// Builds the schema and the field lists first, then the payload in the same order, and finally
// sends the result to a memory writer, a given output or a file at `path`. Returns false when
// there is no game layout, an id does not fit or writing fails.
bool WriteBinaryProject(TKestralune& db, const TString& path, EventHandler* progressHandler, bool savegame,
                        TXodFile* output) {
  TKestraluneObject* game = db.GameObject();
  TDataGroup* gameGroup = game ? game->GetDataGroup() : nullptr;
  // The const has to go because CollectStoredFields refills the layout's list of stored fields.
  TTypeGroup* gameLayout = gameGroup ? const_cast<TTypeGroup*>(gameGroup->GetTypeGroup()) : nullptr;
  if (!gameLayout) return false;

  // A data version that is not positive is replaced by the program version: with 0 and 12 the
  // document gets 12. The database takes on the number too, even if writing fails later.
  const int32_t version = db.GetDataVersion() > 0 ? db.GetDataVersion() : db.GetProgramVersion();
  db.SetDataVersion(version);

  LoadSaveProgressEvent event;
  event.Text = u"ProgressSave%s";
  event.PerTable = 1;

  // The schema tree and, per table, the fields written.
  TKbinSchemaNode root;
  root.id = uint16_t(db.GetFileLayout().projectRootId);
  for (uint16_t leaf : {kProjectTypeLeaf, kRevisionAttrLeaf, kVersionLeaf}) root.children.push_back({leaf, {}});
  PostProgress(progressHandler, event, -1);
  gameLayout->CollectStoredFields(savegame, false, false);
  // A copy, so that a later collection on the same layout cannot alter the list between writing
  // the schema and writing the values.
  const std::vector<const TFieldDescriptor*> gameFields = gameLayout->StoredFields();
  TKbinSchemaNode gameNode;
  gameNode.id = GameNodeId(db);
  for (const TFieldDescriptor* d : gameFields) gameNode.children.push_back({uint16_t(d->GetFieldId()), {}});
  bool fits = FitsSchema(gameNode.id, gameFields.size());
  for (const TFieldDescriptor* d : gameFields) fits = fits && FitsSchema(d->GetFieldId(), 0);
  root.children.push_back(std::move(gameNode));

  std::vector<TWrittenTable> tables;
  for (TTable* table : db.TableOrder()) {
    TTypeGroup* layout = table->GetTypeGroup();
    if (!layout || !layout->IsForFileKind(savegame)) continue;
    layout->CollectStoredFields(savegame, false, false);
    TWrittenTable written{table, layout->StoredFields(), !savegame || table->IsSavegameOnly()};
    TKbinSchemaNode objectNode;
    objectNode.id = uint16_t(layout->GetElementNameId());
    // The positions count: ResolvePlan recognises the name by being leaf 0 and the revision by
    // being leaf 3.
    if (written.withNames) objectNode.children.push_back({kNameLeaf, {}});
    objectNode.children.push_back({kIdLeaf, {}});
    objectNode.children.push_back({kOrderLeaf, {}});
    if (written.withNames) objectNode.children.push_back({kRevisionLeaf, {}});
    for (const TFieldDescriptor* d : written.fields) {
      objectNode.children.push_back({uint16_t(d->GetFieldId()), {}});
      fits = fits && FitsSchema(d->GetFieldId(), 0);
    }
    fits = fits && FitsSchema(table->GetDescriptionId(), 1) &&
           FitsSchema(layout->GetElementNameId(), objectNode.children.size());
    TKbinSchemaNode tableNode;
    tableNode.id = uint16_t(table->GetDescriptionId());
    tableNode.children.push_back(std::move(objectNode));
    root.children.push_back(std::move(tableNode));
    tables.push_back(std::move(written));
  }
  // All ids are checked before the first byte is written, so a refusal leaves an existing file
  // untouched.
  if (!fits || root.children.size() > size_t(kKbinMaxSchemaChildren)) {
    KES_LOG(kLogError, u"can't write binary project %s: a table or field id does not fit the binary form",
            ShownPath(path));
    return false;
  }

  TMemoryBuffer payload;
  payload.Reset(kPayloadReserve);
  TKbinWriter w(payload);
  WriteKbinSchema(w, root);
  // Tells the reader that this is the form with markers, in which a revision precedes the game
  // object's values.
  w.Int32(int32_t(kKbinSectionMarker));
  w.Int32(db.GetProjectType());
  w.Int32(db.GetRevision());
  w.Int32(version);

  w.Int32(gameGroup->GetRevision());
  WriteValues(w, *gameGroup, gameFields);

  uint32_t objectCount = 0;
  for (const TWrittenTable& written : tables) {
    TTable* table = written.table;
    PostProgress(progressHandler, event, table->GetTableIndex());
    w.Int32(int32_t(kKbinSectionMarker));
    w.Int32(table->GetVersionedId());
    // The count stands before the objects, hence two loops. Both must skip the same objects, those
    // that are temporary or have no data group, or the reader would lose its place.
    int32_t count = 0;
    for (int32_t i = 0; i < table->GetObjectCount(); ++i) {
      const TKestraluneObject* object = table->ObjectAt(i);
      if (object->GetDataGroup() && !object->IsTemporary()) ++count;
    }
    w.Int32(count);
    for (int32_t i = 0; i < table->GetObjectCount(); ++i) {
      const TKestraluneObject* object = table->ObjectAt(i);
      const TDataGroup* group = object->GetDataGroup();
      if (!group || object->IsTemporary()) continue;
      // Name, id, order, revision, fields: the same sequence as the leaves of the object node
      // above.
      if (written.withNames) w.String(group->GetName());
      w.Int32(object->GetId().GetObjectId());
      w.Int32(object->GetOrder());
      if (written.withNames) w.Int32(group->GetRevision());
      WriteValues(w, *group, written.fields);
    }
    objectCount += uint32_t(count);
    PostProgress(progressHandler, event, table->GetTableIndex());
  }
  if (progressHandler) {
    event.Text = u"Saving";
    event.PerTable = 0;
    EventHandler::PostEvent(progressHandler, event);
  }

  if (output) {
    // A memory writer gets the file built directly in its own buffer, replacing what was there;
    // other outputs receive finished bytes.
    auto* memoryOutput = dynamic_cast<TXMLWriter*>(output);
    if (memoryOutput) {
      memoryOutput->GetOutput().Clear();
      WriteKbinFile(memoryOutput->GetOutput(), objectCount, payload);
      return true;
    }
    TMemoryBuffer bytes;
    WriteKbinFile(bytes, objectCount, payload);
    if (output->WriteBytes(bytes.GetData(), uint32_t(bytes.GetLength()))) return true;
    KES_LOG(kLogError, u"failed to write file '%s'", output->GetPath().c_str());
    return false;
  }

  TMemoryBuffer bytes;
  WriteKbinFile(bytes, objectCount, payload);
  // The finished file is now in `bytes`, so the payload is freed before the write begins.
  payload.Free();
  TFile file;
  if (!file.OpenForWrite(path)) {
    // The form's writer used to report success here; the caller must know.
    KES_LOG(kLogError, u"can't open %s", path.c_str());
    return false;
  }
  // The flush counts as part of the write, so an error that shows up only there is reported as
  // well.
  bool written = file.WriteBytes(bytes.GetData(), uint32_t(bytes.GetLength())) && file.GetHandle().Flush();
  file.Close();
  if (!written) KES_LOG(kLogError, u"failed to write file '%s'", path.c_str());
  return written;
}

namespace {
// Declared ahead because ReadBinaryProject needs it for the gate, while the definition stands
// further down.
bool ReadGameFieldsFrom(const TKestralune& db, const uint8_t* data, size_t size, std::vector<TBinaryGameField>& fields);
}  // namespace

// Phase 0 reads the file, applies the game object and the first-phase table and keeps the payload.
// Phase 1 reads no file: it takes the kept payload and applies the game object again and the
// remaining tables. Phase 2 loads everything at once. `versionOut` is filled as soon as the header
// is read, even if the document is refused later.
bool ReadBinaryProject(TKestralune& db, TXodFile& file, int32_t phase, TSignalSlot* signalReceiver, int32_t* versionOut,
                       EventHandler* progressHandler, TLoadGate* gate) {
  if (signalReceiver) SendLoadingSignal(signalReceiver);
  const bool savegame = file.IsSavegame();
  TKeptPayload& kept = Kept();
  // Held until the function returns, because in phase 1 `payload` points into the kept buffer.
  std::lock_guard<std::mutex> hold(kept.lock);

  std::unique_ptr<TMemoryBuffer> fresh;
  TMemoryBuffer* payload = nullptr;
  if (phase == 1) {
    if (!kept.payload) {
      LogReadError(file, "the second phase has no payload kept by the first");
      return false;
    }
    payload = kept.payload.get();
  } else {
    fresh = std::make_unique<TMemoryBuffer>();
    // A plain pointer to the buffer that `fresh` owns. It stays valid when phase 0 later moves the
    // ownership to `kept`, as the buffer itself does not move.
    payload = fresh.get();
    std::string error;
    if (!ReadKbinPayload(file, *fresh, &error)) {
      KES_LOG(kLogError, u"Error reading binary project file: %s", error);
      return false;
    }
  }

  // The schema and the header first; nothing of the database changes yet.
  TKbinReader r(payload->GetData(), size_t(payload->GetLength()));
  TDocumentPlan plan;
  TKbinSchemaNode root;
  if (!PlanDocument(r, plan, root)) {
    LogReadError(file, r.Error() + " of the payload");
    return false;
  }
  if (versionOut) *versionOut = plan.version;
  const int32_t previousVersion = db.GetDataVersion();
  const bool relayout = plan.version != previousVersion;
  LoadSaveProgressEvent event;
  event.Text = u"ProgressLoad%s";
  event.PerTable = 1;
  // The excluded cases need the checked route below: a savegame changes existing objects, another
  // version needs other layouts first, and a gate must decide before anything is changed.
  if (phase == 2 && !savegame && !relayout && !gate) {
    // A whole project of the database's own version is decoded once, into
    // a database whose old contents wait aside until the end.
    if (!ResolvePlan(r, db, savegame, root, plan)) {
      LogReadError(file, r.Error() + " of the payload");
      return false;
    }
    db.SetContentsAside();
    db.MarkLinkRecordsSorted();
    db.SetProjectType(plan.projectType);
    db.SetRevision(plan.revision);
    bool ok = true;
    if (plan.hasGameNode) {
      PostProgress(progressHandler, event, -1);
      ok = ApplyGameObject(r, db, plan, false, true);
    }
    // The same reader runs on from section to section, so each table has to be consumed fully, and
    // in payload order, for the next one to start correctly.
    for (size_t i = 0; ok && i < plan.tables.size(); ++i) {
      PostProgress(progressHandler, event, plan.tables[i].tableIndex);
      ok = ApplyTable(r, db, plan.tables[i], false, true);
    }
    if (!ok) {
      // Some objects may already have been made when a read fails, so the contents set aside are
      // put back.
      db.RestoreContentsAside();
      LogReadError(file, r.Error() + " of the payload");
      return false;
    }
    db.DropContentsAside();
    kept.payload.reset();
    return true;
  }
  // The layouts have to be those of the document's version before ResolvePlan looks up fields in
  // them.
  if (relayout) db.SetDataVersion(plan.version);
  if (!ResolvePlan(r, db, savegame, root, plan) || !CheckValues(r, plan)) {
    // The objects' legacy blocks still match the layouts of the old version.
    if (relayout) db.SetDataVersion(previousVersion);
    LogReadError(file, r.Error() + " of the payload");
    return false;
  }
  if (gate) {
    // Clears results from earlier use and keeps only the ids that the gate asks for. The same is
    // done when decoding fails, so that the gate does not see half-filled fields.
    for (TBinaryGameField& f : gate->gameFields) f = TBinaryGameField{f.fieldId};
    if (plan.hasGameNode && !ReadGameFieldsFrom(db, payload->GetData(), size_t(payload->GetLength()), gate->gameFields))
      for (TBinaryGameField& f : gate->gameFields) f = TBinaryGameField{f.fieldId};
    // Answers whether the document stores the given field for the given table; a table that is
    // absent gives false. It refers to the local plan and is therefore valid only during this
    // call.
    const TLoadGate::TCarries carries = [&plan](int32_t tableIndex, int32_t fieldId) {
      for (const TTablePlan& table : plan.tables) {
        if (table.tableIndex != tableIndex) continue;
        for (const TLeaf& leaf : table.fields)
          if (leaf.fieldId == fieldId) return true;
      }
      return false;
    };
    // The last point at which a load can be declined with the contents intact. Only the data
    // version may have changed, and it is put back.
    if (!gate->Accept(plan.version, gate->gameFields, carries)) {
      if (relayout) db.SetDataVersion(previousVersion);
      return false;
    }
  }

  // Phase 1 must not clear, or it would lose what phase 0 loaded. A savegame clears only the
  // savegame tables, so that ApplyTable can still find the project's objects.
  if (phase != 1) {
    if (savegame) {
      db.ClearAllSavegameTables();
    } else {
      db.ClearAll();
    }
    // Records appended from here on are the unsorted tail.
    db.MarkLinkRecordsSorted();
  }
  // Done before values are applied, since GetSlot needs blocks that match the layouts of the
  // document's version.
  if (relayout) db.RebuildLegacyBlocks();
  db.SetProjectType(plan.projectType);
  db.SetRevision(plan.revision);

  // The checking pass has used up `r`, so a new reader starts at the front and skips to the
  // recorded offsets.
  TKbinReader apply(payload->GetData(), size_t(payload->GetLength()));
  if (plan.hasGameNode) {
    PostProgress(progressHandler, event, -1);
    apply.Skip(plan.gameBegin);
    ApplyGameObject(apply, db, plan, savegame, phase != 1);
  }
  for (const TTablePlan& table : plan.tables) {
    const bool loadings = table.tableIndex == db.GetFileLayout().firstPhaseTable;
    if (phase == 0 && !loadings) continue;
    if (phase == 1 && loadings) continue;
    PostProgress(progressHandler, event, table.tableIndex);
    // A reader of its own with the recorded offset lets a phase pass over the other tables without
    // decoding them.
    TKbinReader at(payload->GetData(), size_t(payload->GetLength()));
    at.Skip(table.begin);
    ApplyTable(at, db, table, savegame, false);
  }

  if (phase == 0) {
    kept.payload = std::move(fresh);
    if (TKestraluneObject* game = db.GameObject()) {
      if (game->GetDataGroup()) game->GetDataGroup()->DropLegacyBlock();
    }
  } else {
    kept.payload.reset();
  }
  return true;
}

namespace {

// Decodes the game object's values from a payload prefix; false when the
// prefix is too short or the document does not fit the layout.
bool ReadGameFieldsFrom(const TKestralune& db, const uint8_t* data, size_t size,
                        std::vector<TBinaryGameField>& fields) {
  TKbinReader r(data, size);
  TDocumentPlan plan;
  TKbinSchemaNode root;
  // Needs only the schema, the header and the game object's values, which lead the payload; the
  // table sections may be missing.
  if (!PlanDocument(r, plan, root)) return false;
  TKestraluneObject* game = db.GameObject();
  const TTypeGroup* layout = game && game->GetDataGroup() ? game->GetDataGroup()->GetTypeGroup() : nullptr;
  if (!layout) return false;
  const TKbinSchemaNode* gameNode = nullptr;
  for (const TKbinSchemaNode& node : root.children) {
    if (node.id == GameNodeId(db)) {
      gameNode = &node;
      break;
    }
  }
  if (!gameNode) return false;
  std::vector<TLeaf> leaves;
  if (!ResolveLeaves(r, *layout, gameNode->children, 0, leaves)) return false;
  int32_t revision;
  if (plan.markers && !r.Int32(revision)) return false;
  const TLinkTarget none;
  // Fields nobody asked for are decoded too, because only that reveals where the next one begins.
  // A false return can leave some entries filled, so callers reset them.
  for (const TLeaf& leaf : leaves) {
    TBinaryGameField* wanted = nullptr;
    for (TBinaryGameField& f : fields) {
      if (f.fieldId == leaf.fieldId) wanted = &f;
    }
    const int32_t kind = leaf.field->GetKind();
    // Only strings, paths and links are handed out. A wanted field of another kind is passed over
    // and its `found` is not set.
    if (wanted && (kind == kFieldString || kind == kFieldPath)) {
      const char* text;
      int32_t n;
      if (!r.StringBytes(text, n)) return false;
      if (n > 0)
        wanted->text.SetRange(text, text + n);
      else
        wanted->text.Clear();
      wanted->found = true;
    } else if (wanted && kind == kFieldLink) {
      TLinkBytes l;
      if (!ReadLinkBytes(r, l)) return false;
      wanted->linkId = l.id;
      wanted->linkTable = l.table;
      wanted->found = true;
    } else if (!ReadValue<false>(r, kind, nullptr, none)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Fetches a few game object fields without loading the project and without changing the database.
// The layouts in force must fit the document's version for its fields to resolve.
bool ReadBinaryGameFields(const TKestralune& db, TFile& file, std::vector<TBinaryGameField>& fields) {
  // Resets every entry to its bare id and returns false, so it can close a return expression.
  auto forget = [&] {
    for (TBinaryGameField& f : fields) f = TBinaryGameField{f.fieldId};
    return false;
  };
  uint8_t header[kKbinHeaderSize];
  if (file.Read(header, kKbinHeaderSize) != int32_t(kKbinHeaderSize)) return false;
  if (std::memcmp(header, "KBIN", 4) != 0) return false;
  // Little-endian, put together byte by byte so that the host's byte order does not matter: 00 10
  // 00 00 gives 4096.
  const uint32_t size =
      uint32_t(header[8]) | (uint32_t(header[9]) << 8) | (uint32_t(header[10]) << 16) | (uint32_t(header[11]) << 24);
  const uint32_t stored =
      uint32_t(header[12]) | (uint32_t(header[13]) << 8) | (uint32_t(header[14]) << 16) | (uint32_t(header[15]) << 24);
  // The limit of 1 GiB also keeps the later casts to int32_t in range.
  if (size > (1u << 30) || stored > (1u << 30)) return false;
  const int64_t limit = file.GetSizeLimit();
  // A negative limit means that none is known. Otherwise the stored bytes must fit behind the
  // header, which is tested before memory is taken for them.
  if (limit >= 0 && uint64_t(limit) - kKbinHeaderSize < stored) return false;
  // Equal sizes mark a payload stored without compression. The vector gets at least one element,
  // so data() points somewhere even for an empty payload.
  if (size == stored) {
    std::vector<uint8_t> in(stored ? stored : 1);
    const int32_t got = stored ? file.Read(in.data(), int32_t(stored)) : 0;
    if (got < 0 || uint32_t(got) != stored) return false;
    return ReadGameFieldsFrom(db, in.data(), stored, fields) || forget();
  }

  // The schema and the game object stand at the payload's start: read and
  // inflate a growing prefix until they decode.
  constexpr uint32_t kPiece = 64 * 1024;
  // inflateInit requires the input and allocator members to be set; zeros mean no input yet and
  // zlib's default allocator.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  std::vector<uint8_t> in(std::min(stored, kPiece));
  uint32_t left = stored;
  std::vector<uint8_t> out;
  size_t want = std::min<size_t>(size, kPiece);
  bool ok = false, ended = false, failed = false;
  while (!failed) {
    const size_t have = out.size();
    out.resize(want);
    // Set again in each round, since the resize may have moved the buffer. Bytes inflated earlier
    // stay, and inflation goes on behind them.
    z.next_out = out.data() + have;
    z.avail_out = uInt(want - have);
    while (z.avail_out > 0 && !ended && !failed) {
      if (z.avail_in == 0) {
        if (left == 0) break;
        const uint32_t n = std::min(left, uint32_t(in.size()));
        if (file.Read(in.data(), int32_t(n)) != int32_t(n)) {
          failed = true;
          break;
        }
        left -= n;
        z.next_in = in.data();
        z.avail_in = n;
      }
      const int status = inflate(&z, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        // Z_BUF_ERROR with no input left only means that more is needed, and the loop then reads
        // the next piece. Other codes besides Z_OK and the stream's end stop the attempt.
        ended = true;
      } else if (status != Z_OK && !(status == Z_BUF_ERROR && z.avail_in == 0)) {
        failed = true;
      }
    }
    // Cuts off the zeros that resize added beyond the inflated bytes, which the decoder would
    // otherwise take for data.
    out.resize(want - z.avail_out);
    if (failed) break;
    // A try on a prefix that was too short may have filled some entries, so each try starts from
    // clean ones.
    for (TBinaryGameField& f : fields) f = TBinaryGameField{f.fieldId};
    if (ReadGameFieldsFrom(db, out.data(), out.size(), fields)) {
      ok = true;
      break;
    }
    // Stops when a longer prefix cannot be had: the stream has ended, the declared size is reached
    // or the input is used up.
    if (ended || out.size() >= size || (z.avail_in == 0 && left == 0)) break;
    // Grows fourfold, 64 KiB, 256 KiB, 1 MiB and so on up to the full size, which keeps the number
    // of repeated decodes small.
    want = std::min<size_t>(size, want * 4);
  }
  // Every way out of the loop passes here, so the inflate state is released on failure too.
  inflateEnd(&z);
  return ok || forget();
}
