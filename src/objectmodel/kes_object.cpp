/*
 * Implements a database object as a shell around a data group that holds its field values. Reads
 * and writes first check that the object is usable, then reach the value by field id and kind;
 * SetTyped and SetValue mark the owning database modified once the group accepts a value. Links
 * are stored as ids and resolved through the owner at each use, so a link to an object that is
 * gone yields nothing. When an object ends, script references and referrers are dealt with first,
 * because both need its id, and only then are the data group and the id dropped.
 */
#include "objectmodel/kes_object.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "foundation/io/file_name.h"
#include "foundation/log.h"
#include "objectmodel/data_group.h"
#include "objectmodel/database.h"
#include "objectmodel/object_ref.h"
#include "objectmodel/script_hooks.h"
#include "objectmodel/table.h"

namespace {

// One name for the whole process, built on first use. It is handed out by mutable reference so
// that the setter can overwrite it, and references returned earlier then show the new text.
TCompactString& DefaultObjectName() {
  static TCompactString name("Unnamed");
  return name;
}

// Getters that return a reference need something lasting to refer to when there is no value.
const TCompactString& EmptyCompact() {
  static const TCompactString empty;
  return empty;
}

bool IsListKind(int32_t kind) {
  switch (kind) {
    case kFieldRectList:
    case kFieldSpriteList:
    case kFieldPointList:
    case kFieldStringList:
    case kFieldIntList:
    case kFieldPathList:
    case kFieldFloatList:
    case kFieldLinkList:
    case kFieldTextList:
    case kFieldBoolList:
      return true;
    default:
      return false;
  }
}

// List must be the type stored in the slot, as the cast is not checked. When out is the stored
// list itself the assignment is skipped, and the count is returned either way.
template <typename List>
int32_t CopyList(const void* slot, List& out) {
  const List& stored = *static_cast<const List*>(slot);
  if (&stored != &out) out = stored;
  return static_cast<int32_t>(stored.size());
}

}  // namespace

// The group made here is a block of its own, which EndDataGroup ends with delete. Without a layout
// the object gets no group.
TKestraluneObject::TKestraluneObject(int32_t objectId, int32_t order, int32_t tableIndex, TKestralune* owner,
                                     const TTypeGroup* layout)
    : owner_(owner) {
  id_.Set(objectId, tableIndex);
  SetOrder(order);
  if (owner_) owner_->Adopt(this);
  if (layout) dataGroup_ = TDataGroup::Create(layout, this);
}

namespace {
// The data group follows the object, aligned as operator new aligns.
constexpr size_t kGroupOffset =
    (sizeof(TKestraluneObject) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
}  // namespace

// Puts the object and its data group into one allocation. The object's size is rounded up so that
// the group starts aligned: with an alignment of 16, a 100-byte object would put the group at
// offset 112. Placement new does not give memory back when a constructor throws, so the block is
// freed here before the exception goes on.
TKestraluneObject* TKestraluneObject::Create(int32_t objectId, int32_t order, int32_t tableIndex, TKestralune* owner,
                                             const TTypeGroup* layout) {
  if (!layout) return new TKestraluneObject(objectId, order, tableIndex, owner, layout);
  void* memory = valuememory::Allocate(kGroupOffset + TDataGroup::AllocationSize(layout));
  try {
    return new (memory) TKestraluneObject(objectId, order, tableIndex, owner, layout,
                                          static_cast<unsigned char*>(memory) + kGroupOffset);
  } catch (...) {
    valuememory::Free(memory);
    throw;
  }
}

// groupMemory must have room for the AllocationSize of the layout. The group is built before
// Adopt, so the owner is handed an object that already has its fields.
TKestraluneObject::TKestraluneObject(int32_t objectId, int32_t order, int32_t tableIndex, TKestralune* owner,
                                     const TTypeGroup* layout, void* groupMemory)
    : owner_(owner) {
  id_.Set(objectId, tableIndex);
  SetOrder(order);
  dataGroup_ = TDataGroup::CreateAt(groupMemory, layout, this);
  groupInline_ = true;
  if (owner_) owner_->Adopt(this);
}

// A group placed behind the object only has its destructor run, because its bytes belong to the
// object's block; delete would free an address that was never allocated by itself. The pointer is
// cleared so that a second call does nothing, which the destructor relies on after Kill or Orphan.
void TKestraluneObject::EndDataGroup() {
  if (!dataGroup_) return;
  if (groupInline_) {
    dataGroup_->~TDataGroup();
  } else {
    delete dataGroup_;
  }
  dataGroup_ = nullptr;
}

// Sets flags and owner only; id, order and data group keep their defaults.
TKestraluneObject::TKestraluneObject(TKestralune* owner, uint8_t flags) : flags_(flags), owner_(owner) {
  if (owner_) owner_->Adopt(this);
}

// Referrers are unlinked only when the object has a full identity and the database is not being
// cleared as a whole. An orphaned object has no owner, so it is neither unlinked nor forgotten
// here and can outlive its database.
TKestraluneObject::~TKestraluneObject() {
  if (scriptRef_ != 0) ReleaseObjectLuaRefs(id_, scriptRef_);
  if (owner_ && !owner_->IsClearing() && id_.GetObjectId() != -1 && id_.GetTableIndex() != -1) {
    UnlinkReferrers(false);
  }
  EndDataGroup();
  if (owner_) owner_->Forget(this);
}

void TKestraluneObject::SetOrder(int32_t order) {
  // Keeps the low 24 bits and extends their sign, so orders from -8388608 to 8388607 survive
  // unchanged. For example 5 stays 5, 0xFFFFFF becomes -1 and 0x800000 becomes -8388608.
  order_ = static_cast<int32_t>(static_cast<uint32_t>(order) << 8) >> 8;
}

// Bits 0 to 6 hold the table index and bits 7 to 30 the object id. The top bit stays clear, so the
// result is never negative. Object 5 in table 3 gives 5 * 128 + 3 = 643, and -1 for both gives
// 0x7FFFFFFF. Values too large for their bits are cut and do not come back from UnpackIdentity.
int32_t TKestraluneObject::PackIdentity(const TObjectId& id) {
  const uint32_t objectBits = static_cast<uint32_t>(id.GetObjectId()) & 0xFFFFFFu;
  return static_cast<int32_t>((objectBits << 7) | (static_cast<uint32_t>(id.GetTableIndex()) & 0x7Fu));
}

// Reverses PackIdentity: 643 gives object 5 in table 3. The object id is sign-extended from 24
// bits, so a packed -1 comes back as -1. Table bits of 127 are read as -1, so 127 cannot be used
// as a real table index.
TObjectId TKestraluneObject::UnpackIdentity(int32_t packed) {
  const uint32_t bits = static_cast<uint32_t>(packed);
  const int32_t objectId = static_cast<int32_t>(((bits >> 7) & 0xFFFFFFu) << 8) >> 8;
  const int32_t table = static_cast<int32_t>(bits & 0x7Fu);
  return TObjectId(objectId, table == 0x7F ? -1 : table);
}

// A null object counts as order -1 and so sorts before orders of 0 and up. Equal orders give false
// both ways round, as the standard sort functions require.
bool TKestraluneObject::CompareByOrder(const TKestraluneObject* a, const TKestraluneObject* b) {
  const int32_t oa = a ? a->order_ : -1;
  const int32_t ob = b ? b->order_ : -1;
  return oa < ob;
}

// A null object and one without a data group both count as having the empty name.
bool TKestraluneObject::CompareByName(const TKestraluneObject* a, const TKestraluneObject* b) {
  const TCompactString& na = a ? a->GetName() : EmptyCompact();
  const TCompactString& nb = b ? b->GetName() : EmptyCompact();
  return na.Compare(nb) < 0;
}

// ---- typed access ----------------------------------------------------------

template <typename T>
T* TKestraluneObject::Slot(int32_t fieldId, int32_t kind) const {
  // T must be the type stored for this kind, or void, since the cast is not checked. The result is
  // null for an unusable object as well as for a value the group does not give.
  if (!IsUsable()) return nullptr;
  return static_cast<T*>(dataGroup_->GetValue(fieldId, kind));
}

// The value is passed on by address and kind, so T must be exactly the type that belongs to the
// kind; anything else would be read as the wrong type.
template <typename T>
bool TKestraluneObject::SetTyped(int32_t fieldId, const T& value, int32_t kind, TSetMode mode) {
  if (!IsUsable()) return false;
  if (!dataGroup_->SetValue(fieldId, &value, kind, mode)) return false;
  if (owner_) owner_->SetModified(true);
  return true;
}

// The scalar getters have two fallbacks. An unusable object gives the fixed value written here,
// while a null slot goes to the typed accessor, which logs it and gives its scratch value.
bool TKestraluneObject::GetBool(int32_t f) const { return IsUsable() && SlotBool(Slot<void>(f, kFieldBool)); }
int32_t TKestraluneObject::GetInt(int32_t f) const { return IsUsable() ? SlotInt(Slot<void>(f, kFieldInt)) : -1; }
float TKestraluneObject::GetFloat(int32_t f) const { return IsUsable() ? SlotFloat(Slot<void>(f, kFieldFloat)) : 0.0f; }
TString TKestraluneObject::GetStr(int32_t f) const {
  return IsUsable() ? SlotString(Slot<void>(f, kFieldString)).ToWide() : TString();
}
TString TKestraluneObject::GetPath(int32_t f) const {
  if (!IsUsable()) return TFileName(TString());
  return TFileName(SlotPath(Slot<void>(f, kFieldPath)).ToWide());
}

// Serves string and path fields alike, taking the kind from the field's descriptor, since both are
// stored as TCompactString. A missing slot gives the empty string without the log entry that
// GetStr would cause. The reference leads into the slot, so it must not be kept beyond the life of
// the data group.
const TCompactString& TKestraluneObject::GetStringValue(int32_t f) const {
  if (!IsUsable()) return EmptyCompact();
  const TFieldDescriptor* d = dataGroup_->GetTypeGroup()->FindField(f);
  const int32_t kind = d && d->GetKind() == kFieldPath ? kFieldPath : kFieldString;
  void* slot = dataGroup_->GetValue(f, kind);
  return slot ? *static_cast<const TCompactString*>(slot) : EmptyCompact();
}

// The reference leads into the slot and shows later changes to the field; copy the point if the
// old value is needed after a write.
const TPoint& TKestraluneObject::GetPoint(int32_t f) const {
  static const TPoint zero;
  return IsUsable() ? SlotPoint(Slot<void>(f, kFieldPoint)) : zero;
}

const TRect& TKestraluneObject::GetRect(int32_t f) const {
  static const TRect zero;
  return IsUsable() ? SlotRect(Slot<void>(f, kFieldRect)) : zero;
}

const TSprite& TKestraluneObject::GetSprite(int32_t f) const {
  static const TSprite defaultSprite;
  return IsUsable() ? SlotSprite(Slot<void>(f, kFieldSprite)) : defaultSprite;
}

// The list getters that fill out copy the whole value and return its count. Without a slot they
// return 0 and leave out as it was, so go by the count when a list is reused.
int32_t TKestraluneObject::GetRects(int32_t f, TRectList& out) const {
  const void* s = Slot<void>(f, kFieldRectList);
  return s ? CopyList(s, out) : 0;
}
int32_t TKestraluneObject::GetSprites(int32_t f, TSpriteList& out) const {
  const void* s = Slot<void>(f, kFieldSpriteList);
  return s ? CopyList(s, out) : 0;
}
// Gives the stored elements without copying them. The pointer is null for an empty list, and it
// may dangle once the field changes or the data group ends.
const TSprite* TKestraluneObject::GetSpritesRef(int32_t f, int32_t& count) const {
  const TSpriteList* s = Slot<TSpriteList>(f, kFieldSpriteList);
  count = s ? static_cast<int32_t>(s->size()) : 0;
  return s && !s->empty() ? s->data() : nullptr;
}
int32_t TKestraluneObject::GetPoints(int32_t f, TPointList& out) const {
  const void* s = Slot<void>(f, kFieldPointList);
  return s ? CopyList(s, out) : 0;
}
bool TKestraluneObject::IsPointListEmpty(int32_t f) const {
  const TPointList* s = Slot<TPointList>(f, kFieldPointList);
  return !s || s->empty();
}
int32_t TKestraluneObject::GetStrs(int32_t f, TStringList& out) const {
  const void* s = Slot<void>(f, kFieldStringList);
  return s ? CopyList(s, out) : 0;
}
int32_t TKestraluneObject::GetInts(int32_t f, TIntList& out) const {
  const void* s = Slot<void>(f, kFieldIntList);
  return s ? CopyList(s, out) : 0;
}
int32_t TKestraluneObject::GetPaths(int32_t f, TStringList& out) const {
  const void* s = Slot<void>(f, kFieldPathList);
  return s ? CopyList(s, out) : 0;
}
const TCompactString* TKestraluneObject::GetPathsRef(int32_t f, int32_t& count) const {
  const TStringList* s = Slot<TStringList>(f, kFieldPathList);
  count = s ? static_cast<int32_t>(s->size()) : 0;
  return s && !s->empty() ? s->data() : nullptr;
}
int32_t TKestraluneObject::GetFloats(int32_t f, TFloatList& out) const {
  const void* s = Slot<void>(f, kFieldFloatList);
  return s ? CopyList(s, out) : 0;
}
int32_t TKestraluneObject::GetTexts(int32_t f, TTextList& out) const {
  const void* s = Slot<void>(f, kFieldTextList);
  return s ? CopyList(s, out) : 0;
}
const TLanguageText* TKestraluneObject::GetTextsRef(int32_t f, int32_t& count) const {
  static const TLanguageText* const none = nullptr;
  const TTextList* s = Slot<TTextList>(f, kFieldTextList);
  count = s ? static_cast<int32_t>(s->size()) : 0;
  return s && !s->empty() ? s->data() : none;
}
// TBoolList counts with Size rather than size, so CopyList does not fit it and the same check for
// copying onto itself is made here.
int32_t TKestraluneObject::GetBools(int32_t f, TBoolList& out) const {
  const TBoolList* s = Slot<TBoolList>(f, kFieldBoolList);
  if (!s) return 0;
  if (s != &out) out = *s;
  return s->Size();
}

bool TKestraluneObject::SetBool(int32_t f, bool v, TSetMode mode) { return SetTyped(f, v, kFieldBool, mode); }
bool TKestraluneObject::SetInt(int32_t f, int32_t v, TSetMode mode) { return SetTyped(f, v, kFieldInt, mode); }
bool TKestraluneObject::SetFloat(int32_t f, float v, TSetMode mode) { return SetTyped(f, v, kFieldFloat, mode); }
// The text is converted first because the kind makes the data group read the address as a
// TCompactString.
bool TKestraluneObject::SetStr(int32_t f, const TString& v, TSetMode mode) {
  return SetTyped(f, TCompactString(v), kFieldString, mode);
}
bool TKestraluneObject::SetStrValue(int32_t f, const TCompactString& v, TSetMode mode) {
  return SetTyped(f, v, kFieldString, mode);
}
bool TKestraluneObject::SetPath(int32_t f, const TString& v, TSetMode mode) {
  return SetTyped(f, TCompactString(v), kFieldPath, mode);
}
bool TKestraluneObject::SetPoint(int32_t f, const TPoint& v, TSetMode mode) {
  return SetTyped(f, v, kFieldPoint, mode);
}
bool TKestraluneObject::SetRect(int32_t f, const TRect& v, TSetMode mode) { return SetTyped(f, v, kFieldRect, mode); }
bool TKestraluneObject::SetSprite(int32_t f, const TSprite& v, TSetMode mode) {
  return SetTyped(f, v, kFieldSprite, mode);
}
bool TKestraluneObject::SetRects(int32_t f, const TRectList& v, TSetMode mode) {
  return SetTyped(f, v, kFieldRectList, mode);
}
bool TKestraluneObject::SetSprites(int32_t f, const TSpriteList& v, TSetMode mode) {
  return SetTyped(f, v, kFieldSpriteList, mode);
}
bool TKestraluneObject::SetPoints(int32_t f, const TPointList& v, TSetMode mode) {
  return SetTyped(f, v, kFieldPointList, mode);
}
bool TKestraluneObject::SetStrs(int32_t f, const TStringList& v, TSetMode mode) {
  return SetTyped(f, v, kFieldStringList, mode);
}
bool TKestraluneObject::SetInts(int32_t f, const TIntList& v, TSetMode mode) {
  return SetTyped(f, v, kFieldIntList, mode);
}
bool TKestraluneObject::SetPaths(int32_t f, const TStringList& v, TSetMode mode) {
  return SetTyped(f, v, kFieldPathList, mode);
}
bool TKestraluneObject::SetFloats(int32_t f, const TFloatList& v, TSetMode mode) {
  return SetTyped(f, v, kFieldFloatList, mode);
}
bool TKestraluneObject::SetTexts(int32_t f, const TTextList& v, TSetMode mode) {
  return SetTyped(f, v, kFieldTextList, mode);
}
bool TKestraluneObject::SetBools(int32_t f, const TBoolList& v, TSetMode mode) {
  return SetTyped(f, v, kFieldBoolList, mode);
}

// The untyped way in: value must point to the type that belongs to kind. For a link list the
// cached link tables are dropped before the write, so they are gone even when the data group then
// refuses the value.
bool TKestraluneObject::SetValue(int32_t f, const void* value, int32_t kind, TSetMode mode) {
  if (!IsUsable()) return false;
  if (kind == kFieldLinkList) DropCachedLinkTables(id_, f);
  if (!dataGroup_->SetValue(f, value, kind, mode)) return false;
  if (owner_) owner_->SetModified(true);
  return true;
}

int32_t TKestraluneObject::GetFieldKind(int32_t f) const {
  return IsUsable() ? dataGroup_->GetTypeGroup()->GetFieldKind(f, true) : -1;
}
int32_t TKestraluneObject::GetLinkTable(int32_t f) const {
  return IsUsable() ? dataGroup_->GetTypeGroup()->GetLinkTable(f) : kNoLinkTable;
}
void* TKestraluneObject::GetValuePtr(int32_t f, int32_t kind) const { return Slot<void>(f, kind); }
const TTypeGroup* TKestraluneObject::GetTypeGroup() const { return dataGroup_ ? dataGroup_->GetTypeGroup() : nullptr; }

// Takes the kind from the descriptor, so the caller need not know it. An unknown field, a field
// that is not a list and a missing slot all give 0. A new list kind has to be added both to
// IsListKind and to the switch below, or its count stays 0.
int32_t TKestraluneObject::GetListCount(int32_t f) const {
  if (!IsUsable()) return 0;
  const TFieldDescriptor* d = dataGroup_->GetTypeGroup()->FindField(f);
  if (!d || !IsListKind(d->GetKind())) return 0;
  void* slot = dataGroup_->GetSlot(*d);
  if (!slot) return 0;
  switch (d->GetKind()) {
    case kFieldRectList:
      return static_cast<int32_t>(SlotRectList(slot).size());
    case kFieldSpriteList:
      return static_cast<int32_t>(SlotSpriteList(slot).size());
    case kFieldPointList:
      return static_cast<int32_t>(SlotPointList(slot).size());
    case kFieldStringList:
    case kFieldPathList:
      return static_cast<int32_t>(SlotStringList(slot).size());
    case kFieldIntList:
      return static_cast<int32_t>(SlotIntList(slot).size());
    case kFieldFloatList:
      return static_cast<int32_t>(SlotFloatList(slot).size());
    case kFieldLinkList:
      return static_cast<int32_t>(SlotLinkList(slot).size());
    case kFieldTextList:
      return static_cast<int32_t>(SlotTextList(slot).size());
    case kFieldBoolList:
      return SlotBoolList(slot).Size();
    default:
      return 0;
  }
}

// sizeof covers the object alone; what its fields take is added by the data group.
int32_t TKestraluneObject::GetMemorySize() const {
  return IsUsable() ? static_cast<int32_t>(sizeof(*this)) + dataGroup_->GetMemorySize() : 0;
}
int32_t TKestraluneObject::GetRevision() const { return IsUsable() ? dataGroup_->GetRevision() : -1; }
void TKestraluneObject::SetRevision(int32_t revision) {
  if (IsUsable()) dataGroup_->SetRevision(revision);
}
// Without an owner there is no revision to take over, and the old one stays.
void TKestraluneObject::StampRevision() {
  if (IsUsable() && owner_) dataGroup_->SetRevision(owner_->GetRevision());
}
bool TKestraluneObject::IsTemporary() const { return IsUsable() && dataGroup_->IsTemporary(); }
void TKestraluneObject::SetTemporary(bool on) {
  if (IsUsable()) dataGroup_->SetTemporary(on);
}

// ---- links -----------------------------------------------------------------

TKestraluneObject* TKestraluneObject::GetLink(int32_t f) const {
  const TLink* link = Slot<TLink>(f, kFieldLink);
  if (!link || !owner_) return nullptr;
  // The any link has an object of its own, so it is settled before a target is looked up.
  if (link->IsAny()) return owner_->AnyObject();
  if (link->IsEmpty()) return nullptr;
  return owner_->FindObject(link->GetTarget());
}

// An unusable object answers with an any link, not an empty one, so a caller that tests IsAny gets
// true for it. The lambda makes that link once, on the first call.
const TLink& TKestraluneObject::GetLinkValue(int32_t f) const {
  static const TLink anyLink = [] {
    TLink l;
    l.MakeAny(true);
    return l;
  }();
  if (!IsUsable()) return anyLink;
  return SlotLink(dataGroup_->GetValue(f, kFieldLink));
}

// Links that are empty or lead to no object are normally left out, so the result can be shorter
// than the stored list and positions need not match. An unusable object returns before the list is
// cleared and leaves the caller's entries alone.
bool TKestraluneObject::GetLinks(int32_t f, TKesObjRefList& list, bool sort) const {
  if (!IsUsable()) return false;
  list.Clear();
  const TLinkList* links = static_cast<const TLinkList*>(dataGroup_->GetValue(f, kFieldLinkList));
  if (links && owner_) {
    for (const TLink& link : *links) {
      TKestraluneObject* object = link.IsEmpty() ? nullptr : owner_->FindObject(link.GetTarget());
      if (object) {
        list.PushBackObject(object);
      } else if (f == kFieldIdComponentLinks) {
        list.PushBack(TKesObjRef(), true);
      }
    }
  }
  if (sort) list.SortByOrder();
  return !list.empty();
}

bool TKestraluneObject::GetLinksSorted(int32_t f, TKesObjRefList& list) const {
  return IsUsable() && dataGroup_->GetLinksSorted(f, list);
}

// Gathers the objects this one owns, that is, the targets of its parent links, from single links
// and link lists. Results are added to the list without clearing it first.
void TKestraluneObject::GetLinkedObjects(TKesObjRefList& list) const {
  if (!IsUsable() || !owner_) return;
  for (const TFieldDescriptor& d : dataGroup_->GetTypeGroup()->Fields()) {
    void* slot = dataGroup_->GetSlot(d);
    if (!slot) continue;
    if (d.GetKind() == kFieldLink) {
      const TLink& link = SlotLink(slot);
      if (!link.IsParentLink() || link.IsEmpty()) continue;
      TKesObjRef child;
      if (owner_->FindObjectRef(link.GetTarget(), child, false)) list.PushBack(child, false);
    } else if (d.GetKind() == kFieldLinkList) {
      const TLinkList& links = SlotLinkList(slot);
      // The first link decides for the whole list. A list headed by a plain reference is skipped,
      // while in the others each link that is not empty is followed.
      if (links.empty() || !links.front().IsParentLink()) continue;
      for (const TLink& link : links) {
        TKesObjRef child;
        if (!link.IsEmpty() && owner_->FindObjectRef(link.GetTarget(), child, false)) list.PushBack(child, false);
      }
    }
  }
}

// The first match in list order wins, so a later object of the same name is not found. The wanted
// name is converted once, ahead of the loop, to the form in which names are stored.
TKestraluneObject* TKestraluneObject::FindLinkedByName(const TString& name, int32_t f) const {
  const TLinkList* links = Slot<TLinkList>(f, kFieldLinkList);
  if (!links || !owner_) return nullptr;
  const TCompactString wanted(name);
  for (const TLink& link : *links) {
    TKestraluneObject* object = link.IsEmpty() ? nullptr : owner_->FindObject(link.GetTarget());
    if (object && object->GetName().Compare(wanted) == 0) return object;
  }
  return nullptr;
}

// Walks the list as FindLinkedByName does but ignores case. If "Door" stands before "door", asking
// for "door" gives the first here and the second there.
TKestraluneObject* TKestraluneObject::FindLinkedByNameNoCase(const TString& name, int32_t f) const {
  const TLinkList* links = Slot<TLinkList>(f, kFieldLinkList);
  if (!links || !owner_) return nullptr;
  const TCompactString wanted(name);
  for (const TLink& link : *links) {
    TKestraluneObject* object = link.IsEmpty() ? nullptr : owner_->FindObject(link.GetTarget());
    if (object && object->GetName().CmpNoCase(wanted) == 0) return object;
  }
  return nullptr;
}

int32_t TKestraluneObject::GetMaxLinkedOrder(int32_t f) const {
  if (!IsUsable()) return 0;
  const TLinkList* links = static_cast<const TLinkList*>(dataGroup_->GetValue(f, kFieldLinkList));
  // Stays -1 when no link resolves. Linked orders 3, 9 and 4 give 9.
  int32_t best = -1;
  if (links && owner_) {
    for (const TLink& link : *links) {
      TKestraluneObject* object = link.IsEmpty() ? nullptr : owner_->FindObject(link.GetTarget());
      if (object) best = std::max(best, object->GetOrder());
    }
  }
  return best;
}

// Follows links one level deep, and an object linked twice is counted twice.
int32_t TKestraluneObject::GetLinkedMemorySize(int32_t f) const {
  const TLinkList* links = Slot<TLinkList>(f, kFieldLinkList);
  int32_t total = 0;
  if (links && owner_) {
    for (const TLink& link : *links) {
      TKestraluneObject* object = link.IsEmpty() ? nullptr : owner_->FindObject(link.GetTarget());
      if (object && object->IsUsable()) total += object->GetMemorySize();
    }
  }
  return total;
}

// Compares ids without looking any object up. Any links are passed over, so only a link that names
// the other object counts.
bool TKestraluneObject::LinksTo(int32_t f, const TKestraluneObject* other) const {
  if (!IsUsable() || !other || !other->IsUsable()) return false;
  const TFieldDescriptor* d = dataGroup_->GetTypeGroup()->FindField(f);
  void* slot = d ? dataGroup_->GetSlot(*d) : nullptr;
  if (!slot) return false;
  if (d->GetKind() == kFieldLink) return !SlotLink(slot).IsAny() && SlotLink(slot).GetTarget() == other->id_;
  if (d->GetKind() == kFieldLinkList) {
    for (const TLink& link : SlotLinkList(slot)) {
      if (!link.IsAny() && link.GetTarget() == other->id_) return true;
    }
  }
  return false;
}

// The three vectors grow in step, one entry in each for every field found: the field id, 1 for a
// link list or 0 for a single link, and 1 when the link is a parent link. Earlier contents are
// kept.
bool TKestraluneObject::FindLinksTo(const TKestraluneObject* target, std::vector<int32_t>& fields,
                                    std::vector<int32_t>& flags, std::vector<int32_t>& parents) const {
  if (!IsUsable() || !target) return false;
  bool found = false;
  for (const TFieldDescriptor& d : dataGroup_->GetTypeGroup()->Fields()) {
    void* slot = dataGroup_->GetSlot(d);
    if (!slot) continue;
    if (d.GetKind() == kFieldLink) {
      const TLink& link = SlotLink(slot);
      if (link.IsAny() || link.GetTarget() != target->id_) continue;
      fields.push_back(d.GetFieldId());
      flags.push_back(0);
      parents.push_back(link.IsParentLink() ? 1 : 0);
      found = true;
    } else if (d.GetKind() == kFieldLinkList) {
      const TLinkList& links = SlotLinkList(slot);
      if (links.empty() || !links.front().IsParentLink()) continue;
      for (const TLink& link : links) {
        if (link.IsAny() || link.GetTarget() != target->id_) continue;
        fields.push_back(d.GetFieldId());
        flags.push_back(1);
        parents.push_back(link.IsParentLink() ? 1 : 0);
        found = true;
        // One entry per field is enough, so a list that holds the target twice is reported once.
        break;
      }
    }
  }
  return found;
}

// Uses the database's link records, so the fields of other objects need not be searched. Records
// whose holder cannot be found are passed over. Field ids are added to what the vector already
// holds, so it has to come in empty to line up with the list.
void TKestraluneObject::GetReferrers(TKesObjRefList& list, std::vector<int32_t>& fields) const {
  list.Clear();
  if (!owner_ || id_.IsNone()) return;
  std::vector<TLinkRecord> records;
  owner_->GetLinkRecords(id_, records);
  for (const TLinkRecord& r : records) {
    TKestraluneObject* referrer = owner_->FindObject(r.referring);
    if (!referrer) continue;
    list.PushBackObject(referrer);
    fields.push_back(r.fieldId);
  }
}

bool TKestraluneObject::RemoveLinkTo(int32_t f, const TObjectId& target, bool notify) {
  return IsUsable() && dataGroup_->RemoveLink(f, target, notify, 1);
}

bool TKestraluneObject::SetLinkValue(int32_t f, const TObjectId& target, bool notify) {
  return IsUsable() && dataGroup_->AddReferenceLink(f, target, notify);
}

// The empty id stands for no target, so clearing takes the same path as setting a link.
bool TKestraluneObject::ClearLink(int32_t f, bool notify) { return SetLinkValue(f, TObjectId(), notify); }

bool TKestraluneObject::SetLinkAny(int32_t f, bool notify) { return IsUsable() && dataGroup_->SetLinkAny(f, notify); }

// Replaces the whole list in the order given. A null handle becomes an empty link and so keeps its
// place.
bool TKestraluneObject::SetLinks(int32_t f, const TKesObjRefList& list, bool notify) {
  if (!IsUsable()) return false;
  const TFieldDescriptor* d = dataGroup_->GetTypeGroup()->FindField(f);
  if (!d || d->GetKind() != kFieldLinkList) return false;
  DropCachedLinkTables(id_, f);
  // Children that the new list holds again stay owned, in their new places:
  // clearing the list would delete them and leave their entries pointing at
  // nothing. Only the children the list leaves out are deleted.
  std::vector<TObjectId> wanted;
  for (const TKesObjRef& handle : list) {
    if (!handle.IsNull()) wanted.push_back(handle.Get()->GetId());
  }
  // Must come before ClearLinkList, which ends the children still attached. If the field owns A
  // and B and the new list is B, C, then B is detached and added again as owned, A goes with the
  // cleared list, and C comes in as a reference.
  std::vector<TObjectId> children = dataGroup_->DetachChildLinks(f, wanted);
  dataGroup_->ClearLinkList(f);
  for (const TKesObjRef& handle : list) {
    const TObjectId target = handle.IsNull() ? TObjectId() : handle.Get()->GetId();
    auto child = std::find(children.begin(), children.end(), target);
    const bool owned = !target.IsNone() && child != children.end();
    // Taken out once used, so a child that the new list names twice is owned by its first entry
    // and only referenced by the second.
    if (owned) children.erase(child);
    dataGroup_->AddLink(f, target, owned, false);
  }
  // Listeners are told once, after the list is complete, with the empty id in place of a single
  // target.
  if (notify) dataGroup_->NotifyListeners(f, TObjectId());
  return true;
}

// Takes the records into a local vector first, because the loop removes records from the database
// as it goes. Each referring field loses its link to this object, and id_ must still be set, as
// both the lookup and the removal go by it.
void TKestraluneObject::UnlinkReferrers(bool notify) {
  if (!owner_ || id_.IsNone()) return;
  std::vector<TLinkRecord> records;
  owner_->GetLinkRecords(id_, records);
  const TObjectId self = id_;
  for (const TLinkRecord& r : records) {
    TKestraluneObject* referrer = owner_->FindObject(r.referring);
    if (referrer && referrer->IsUsable()) referrer->dataGroup_->RemoveLink(r.fieldId, self, notify, 1);
    // A record that its holder no longer matches must go too.
    owner_->RemoveLinkRecord(r.referring, self, r.fieldId);
  }
}

// ---- parent, order, names --------------------------------------------------

TKestraluneObject* TKestraluneObject::GetParent() const {
  // The parent is looked up by id each time, so no pointer to it is held that could outlive it.
  return IsUsable() && owner_ ? owner_->FindObject(parentId_) : nullptr;
}

// Records the relation on both sides: the child notes the parent's id and field, and the parent's
// data group gets the owning link. With a null parent only the field number is stored. That number
// is kept in 16 bits.
void TKestraluneObject::SetParent(TKestraluneObject* parent, int32_t fieldId, bool notify) {
  parentField_ = static_cast<int16_t>(fieldId);
  if (!parent) return;
  parentId_ = parent->id_;
  if (parent->IsUsable()) parent->dataGroup_->AddParentLink(fieldId, id_, notify);
}

bool TKestraluneObject::Move(int32_t mode) { return owner_ && owner_->MoveObject(TKesObjRef(this), mode); }

// Asks only for a data group, not for a usable object.
const TCompactString& TKestraluneObject::GetName() const { return dataGroup_ ? dataGroup_->GetName() : EmptyCompact(); }

// The index entry has to be found under the old name, so its position is fetched before the name
// is overwritten. A position of -1 tells UpdateNameIndex that no entry was found. If the data
// group refuses the name, the index is left as it was.
bool TKestraluneObject::SetName(const TCompactString& name) {
  if (!IsUsable()) return false;
  TTable* table = owner_ ? owner_->TableAt(id_.GetTableIndex()) : nullptr;
  int32_t position = -1;
  if (table && !table->GetNameIndexPosition(GetName(), id_.GetObjectId(), position)) position = -1;
  if (!dataGroup_->SetName(name)) return false;
  if (table) table->UpdateNameIndex(this, position);
  if (owner_) owner_->SetModified(true);
  return true;
}

// The result refers to one text shared by all objects, and the next call for a usable object
// overwrites it. Copy it before asking for another.
const TString& TKestraluneObject::GetDisplayText() const {
  static TString text;
  if (!IsUsable()) return text;
  // Filled in a local first, so the shared text changes only once the new one is complete.
  TString out;
  if (!dataGroup_->GetTypeGroup()->ObjectToText(const_cast<TKestraluneObject*>(this), out)) {
    out = GetName().ToWide();
  }
  text = out;
  return text;
}

// Climbs at most depth parents and puts each name in front. For "Key" in "Chest" in "Cellar",
// depth 2 gives "Cellar: Chest: Key" and depth 0 just "Key". The climb ends early at the game
// object, whose name is not added.
TString TKestraluneObject::GetQualifiedName(int32_t depth) const {
  if (!IsUsable()) return TString();
  TString text = GetName().ToWide();
  const TKestraluneObject* at = this;
  for (int32_t i = 0; i < depth; ++i) {
    TKestraluneObject* parent = at->GetParent();
    if (!parent || !parent->IsUsable() || parent->id_ == TObjectId::GameObject()) break;
    TString prefix = parent->GetName().ToWide();
    prefix += u": ";
    text = prefix + text;
    at = parent;
  }
  return text;
}

const TCompactString& TKestraluneObject::GetDefaultObjectName() { return DefaultObjectName(); }
void TKestraluneObject::SetDefaultObjectName(const TCompactString& name) { DefaultObjectName() = name; }

// ---- listeners -------------------------------------------------------------

void TKestraluneObject::AddListener(TEventHandlerInterface* listener) {
  if (IsUsable()) dataGroup_->AddListener(listener);
}
// Needs only the data group, so a listener can still sign off when the object is no longer usable.
void TKestraluneObject::RemoveListener(TEventHandlerInterface* listener) {
  if (dataGroup_) dataGroup_->RemoveListener(listener);
}
void TKestraluneObject::NotifyFieldChanged(int32_t fieldId, const TObjectId& related) {
  if (IsUsable()) dataGroup_->NotifyListeners(fieldId, related);
}

// ---- lifetime ----------------------------------------------------------------

void TKestraluneObject::Kill(uint32_t flags) {
  const bool fromDatabase = (flags & kKillFromDatabase) != 0;
  const bool notify = (flags & kKillNotify) != 0;
  // Comes first, while the id, the links and the data group are still there for the database to
  // work with.
  if (fromDatabase && owner_) owner_->DeleteObject(this, notify, (flags & kKillRelease) != 0);
  // Released while id_ still holds the identity the call needs, then set to 0 so that the
  // destructor does not release it a second time.
  if (scriptRef_ != 0) {
    ReleaseObjectLuaRefs(id_, scriptRef_);
    scriptRef_ = 0;
  }
  // When neither flag is given, the data group and the id stay until the destructor, and the
  // object is only marked as deleted and released.
  if ((flags & kKillUnlinkReferrers) != 0 || fromDatabase) {
    if (owner_ && !owner_->IsClearing()) UnlinkReferrers(notify);
    EndDataGroup();
    id_ = TObjectId();
    parentId_ = TObjectId();
    parentField_ = -1;
  }
  flags_ |= kFlagDeleted;
  // Has to be the last step: it may end the object, after which no member can be touched.
  Release();
}

// Detaches an object that handles may still hold from a database that is being cleared. Unlike
// Kill it does not unlink referrers or call Release, so the holders' references stay counted.
void TKestraluneObject::Orphan() {
  if (scriptRef_ != 0) {
    ReleaseObjectLuaRefs(id_, scriptRef_);
    scriptRef_ = 0;
  }
  EndDataGroup();  // the database is clearing: no link records are touched
  id_ = TObjectId();
  parentId_ = TObjectId();
  parentField_ = -1;
  flags_ |= kFlagDeleted;
  // From here on owner lookups are skipped, and the destructor does not call back into the
  // database.
  owner_ = nullptr;
}

// Nothing is copied when either object is unusable or both are the same one. With the name
// included, the index position is fetched under the old name before the copy, as in SetName.
void TKestraluneObject::CopyValues(const TKestraluneObject* source, bool withName, const std::vector<int32_t>* filter) {
  if (!IsUsable() || !source || !source->IsUsable() || source == this) return;
  TTable* table = owner_ ? owner_->TableAt(id_.GetTableIndex()) : nullptr;
  int32_t position = -1;
  if (withName && table && !table->GetNameIndexPosition(GetName(), id_.GetObjectId(), position)) position = -1;
  // The name is copied only when asked, so the by-name index never goes stale.
  const TCompactString ownName = GetName();
  dataGroup_->CopyFrom(*source->dataGroup_, false, filter);
  if (withName) {
    if (table) table->UpdateNameIndex(this, position);
    if (owner_) owner_->SetModified(true);
  } else {
    // Written straight to the data group: the index still holds this name, so it needs no update.
    dataGroup_->name_ = ownName;
  }
}

// Compares identity, not address or field values. Flagged objects equal one another and nothing
// else. After that, null and unusable objects count as equal to each other, and two usable objects
// are equal when their ids are.
bool TKestraluneObject::Equals(const TKestraluneObject* other) const {
  const bool otherAny = other && other->IsFlagged();
  if (IsFlagged()) return otherAny;
  if (otherAny) return false;
  const bool otherUsable = other && other->IsUsable();
  if (!IsUsable() && !otherUsable) return true;
  if (!IsUsable() || !otherUsable) return false;
  return id_ == other->id_;
}
