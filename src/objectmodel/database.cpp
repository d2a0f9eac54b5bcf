/*
 * Owns one set of tables and the objects in them, and keeps the bookkeeping that spans tables: the
 * link index, the old-to-new id pairs of duplicates, and the parents noted for later setup. Calls
 * take a table index or an object id, resolve it through TableAt, and hand the work on an object
 * to its table or its TDataGroup. The link index is a vector with a sorted prefix and an unordered
 * tail; a load marks the prefix, appends to the tail and then sorts the whole. While clearing_ is
 * set, DeleteObject refuses work and dying objects leave link records alone, so code that drops
 * many objects sets it first and deals with the records in bulk. The whole content can also be put
 * aside and later restored or dropped.
 */
#include "objectmodel/database.h"

#include <algorithm>

#include "foundation/log.h"
#include "foundation/text/text_convert.h"
#include "objectmodel/data_group.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/table.h"

namespace {

int32_t g_liveDatabases = 0;
// Grows by one per database and is not reset here, so a later database gets a different number
// even after an earlier one is gone. The tables receive it too.
int32_t g_nextInstance = 1;
// Shared by all databases of the process. While it is on, no link records are added or removed, so
// the link index can't be used to find referrers.
bool g_playerMode = false;

// Records by target (table byte, object id), then referring object, then field.
int32_t CompareIds(const TObjectId& a, const TObjectId& b) {
  // GetLinkRecords searches by this order in records sorted with RecordLess, so the two must order
  // targets alike.
  if (a.GetTableIndex() != b.GetTableIndex()) return a.GetTableIndex() < b.GetTableIndex() ? -1 : 1;
  if (a.GetObjectId() != b.GetObjectId()) return a.GetObjectId() < b.GetObjectId() ? -1 : 1;
  return 0;
}

// Target key in the high 32 bits and referring key in the low 32 bits, so one 64-bit comparison
// settles both; the field id decides ties. Having the target first keeps the records of one target
// next to each other, which GetLinkRecords depends on. SortLinkRecords spells out the same order
// digit by digit and must change with it.
bool RecordLess(const TLinkRecord& a, const TLinkRecord& b) {
  const uint64_t ka = (uint64_t(a.target.OrderKey()) << 32) | a.referring.OrderKey();
  const uint64_t kb = (uint64_t(b.target.OrderKey()) << 32) | b.referring.OrderKey();
  if (ka != kb) return ka < kb;
  return a.fieldId < b.fieldId;
}

// Built from the order, so a lower_bound hit and this test can't disagree about what a duplicate
// is.
bool RecordEqual(const TLinkRecord& a, const TLinkRecord& b) { return !RecordLess(a, b) && !RecordLess(b, a); }

}  // namespace

void TKestralune::SetPlayerMode(int32_t on) { g_playerMode = on != 0; }
bool TKestralune::IsPlayerMode() { return g_playerMode; }
int32_t TKestralune::LiveDatabases() { return g_liveDatabases; }

// The empty and the "any" object exist from here on, but the game object is created by the first
// ResetDatabase; until then GetGameObject wraps a null pointer.
TKestralune::TKestralune(TTypeGroup* gameTypeGroup, int32_t programVersion)
    : instanceNumber_(g_nextInstance++), programVersion_(programVersion), gameTypeGroup_(gameTypeGroup) {
  ++g_liveDatabases;
  emptyObject_ = new TKestraluneObject(this, 0);
  anyObject_ = new TKestraluneObject(this, TKestraluneObject::kFlagAny);
}

// The order matters: contents set aside go first because their objects use the tables' layouts,
// then the live contents, the special objects, the objects still held by handles, and the tables
// with their layouts last.
TKestralune::~TKestralune() {
  --g_liveDatabases;
  destroying_ = true;
  DropContentsAside();
  ClearAll();
  // ClearAll ends by switching clearing_ off, so it is set again for the rest of the teardown.
  clearing_ = true;
  for (TKestraluneObject** special : {&gameObject_, &emptyObject_, &anyObject_}) {
    if (*special) (*special)->Kill(TKestraluneObject::kKillFromDatabase | TKestraluneObject::kKillUnlinkReferrers);
    *special = nullptr;
  }
  // Objects that handles still hold outlive the database. Their values are
  // laid out by layouts that go with the tables, so they are emptied now
  // and must not reach the database afterwards.
  while (objects_) {
    // Forget unlinks the head of the list, so objects_ moves on and the loop ends.
    TKestraluneObject* object = objects_;
    Forget(object);
    object->Orphan();
  }
  for (TTable* table : tables_) delete table;
  tables_.clear();
  tableOrder_.clear();
  tableNames_.clear();
}

// Puts the object at the head of a doubly linked list whose links are stored in the objects
// themselves. The object must not be in a list yet, since its links are overwritten.
void TKestralune::Adopt(TKestraluneObject* object) {
  object->prevInOwner_ = nullptr;
  object->nextInOwner_ = objects_;
  if (objects_) objects_->prevInOwner_ = object;
  objects_ = object;
}

// Calling it for an object that is not in the list changes nothing: both links are null and it is
// not the head. That makes a second call harmless.
void TKestralune::Forget(TKestraluneObject* object) {
  if (object->prevInOwner_) {
    object->prevInOwner_->nextInOwner_ = object->nextInOwner_;
  } else if (objects_ == object) {
    objects_ = object->nextInOwner_;
  }
  if (object->nextInOwner_) object->nextInOwner_->prevInOwner_ = object->prevInOwner_;
  object->prevInOwner_ = nullptr;
  object->nextInOwner_ = nullptr;
}

// ---- registration ------------------------------------------------------------

void TKestralune::Reserve(int32_t count) {
  // Fixes the range of table indexes before any AddTable: after Reserve(10), AddTable accepts 0 to
  // 9. A negative count is taken as zero.
  if (count < 0) count = 0;
  tables_.assign(static_cast<size_t>(count), nullptr);
  tableNames_.clear();
  tableNames_.resize(static_cast<size_t>(count));
  tableOrder_.reserve(static_cast<size_t>(count));
}

// Takes over the layout even on failure: a rejected call deletes it unless the game or a
// registered table already owns it. The caller must therefore not use or delete the layout after a
// false result.
bool TKestralune::AddTable(int32_t descriptionId, int32_t tableIndex, const TString& enumName,
                           const TString& singularName, const TString& pluralName, TTypeGroup* typeGroup,
                           int32_t activeObjectFieldId, bool flag) {
  // A table deletes its layout, so one layout in two tables would be freed twice.
  const bool owned = typeGroup != nullptr && (typeGroup == gameTypeGroup_.get() ||
                                              std::any_of(tableOrder_.begin(), tableOrder_.end(), [&](const TTable* t) {
                                                return t->GetTypeGroup() == typeGroup;
                                              }));
  const bool inRange = tableIndex >= 0 && tableIndex < GetTableSlotCount();
  // An index is refused when its slot is taken as well as when it lies outside the reserved range,
  // so a registered table is not replaced.
  if (!inRange || tables_[static_cast<size_t>(tableIndex)]) {
    if (inRange) {
      KES_LOG(kLogError, u"TKestralune::AddTable: table '%s' (id: %d) already exists", enumName, tableIndex);
    } else {
      KES_LOG(kLogError, u"TKestralune::AddTable: table '%s' (id: %d) is outside the reserved tables", enumName,
              tableIndex);
    }
    // The layout was handed over; keep it only when its owner is elsewhere.
    if (!owned) delete typeGroup;
    return false;
  }
  if (owned) {
    KES_LOG(kLogError, u"TKestralune::AddTable: table '%s' (id: %d) is given a layout that another table owns",
            enumName, tableIndex);
    return false;
  }
  auto* table =
      new TTable(this, descriptionId, tableIndex, enumName, instanceNumber_, typeGroup, activeObjectFieldId, flag);
  // The same table is entered twice: by index for lookup, and in tableOrder_ by time of
  // registration, which is the order the bulk operations follow. Slots in tables_ may be null,
  // entries of tableOrder_ are not.
  tables_[static_cast<size_t>(tableIndex)] = table;
  tableOrder_.push_back(table);
  // A name that is already in a map is redirected to the newer table.
  enumNames_[enumName] = tableIndex;
  singularNames_[singularName] = tableIndex;
  pluralNames_[pluralName] = tableIndex;
  // UTF-8 copies, so that NameOf needs no conversion at each call.
  auto names = std::make_unique<NameTriple>();
  names->enumName = WideToUtf8(enumName);
  names->singular = WideToUtf8(singularName);
  names->plural = WideToUtf8(pluralName);
  tableNames_[static_cast<size_t>(tableIndex)] = std::move(names);
  return true;
}

// ---- tables ------------------------------------------------------------------

bool TKestralune::GetTable(int32_t index, TTable*& out) const {
  // True means that the index is in range, not that a table is there: for a reserved slot without
  // a table, out becomes null.
  if (index < 0 || index >= GetTableSlotCount()) return false;
  out = tables_[static_cast<size_t>(index)];
  return true;
}

// Null for an empty slot and for any index out of range, including the game's -1; callers that
// accept the game object have to handle it before they come here.
TTable* TKestralune::TableAt(int32_t index) const {
  if (index < 0 || index >= GetTableSlotCount()) return nullptr;
  return tables_[static_cast<size_t>(index)];
}

// Linear search over the slots. The result for an unknown description is -2, because -1 stands for
// the game in the name lookups.
int32_t TKestralune::GetTableIndex(int32_t descriptionId, bool log) const {
  for (const TTable* table : tables_) {
    if (table && table->GetDescriptionId() == descriptionId) return table->GetTableIndex();
  }
  if (log) KES_LOG(kLogWarning, u"Invalid table description: %d", descriptionId);
  return -2;
}

// The game has no entry in the maps, so its name is compared first and gives -1. An unknown name
// gives -2, with a warning when asked for.
int32_t TKestralune::IndexByName(const std::unordered_map<std::u16string, int32_t>& map, const TString& name,
                                 const char16_t* gameName, TWideLogFormat<TString> warning, bool log) const {
  if (name == gameName) return -1;
  auto it = map.find(name);
  if (it != map.end()) return it->second;
  if (log) KES_LOG(kLogWarning, warning, name);
  return -2;
}

int32_t TKestralune::GetTableIndexByPlural(const TString& name, bool log) const {
  return IndexByName(pluralNames_, name, u"Game", u"Invalid table name (plural): %s", log);
}
int32_t TKestralune::GetTableIndexBySingular(const TString& name, bool log) const {
  return IndexByName(singularNames_, name, u"Game", u"Invalid table name (singular): %s", log);
}
int32_t TKestralune::GetTableIndexByEnumName(const TString& name, bool log) const {
  return IndexByName(enumNames_, name, u"eGame", u"Invalid table name (kes): %s", log);
}

// For which, 0 selects the enum name, 1 the singular and other values the plural. The game at -1
// has no entry in tableNames_ and is answered first. The result is a copy, and an unknown index
// gives a placeholder text instead of an empty string.
std::string TKestralune::NameOf(int32_t index, int which, bool log) const {
  if (index == -1) return which == 0 ? "eGame" : "Game";
  if (index >= 0 && index < static_cast<int32_t>(tableNames_.size()) && tableNames_[static_cast<size_t>(index)]) {
    const NameTriple& n = *tableNames_[static_cast<size_t>(index)];
    return which == 0 ? n.enumName : which == 1 ? n.singular : n.plural;
  }
  if (log) KES_LOG(kLogWarning, u"Invalid identifier: %d", index);
  return "<invalid>";
}

std::string TKestralune::GetTablePluralName(int32_t index, bool log) const { return NameOf(index, 2, log); }
std::string TKestralune::GetTableSingularName(int32_t index, bool log) const { return NameOf(index, 1, log); }
std::string TKestralune::GetTableEnumName(int32_t index, bool log) const { return NameOf(index, 0, log); }

// Answers an unknown index with a shared empty layout instead of null, so callers can read fields
// from the result without a check. That layout is built at the first call and kept until the
// process ends.
const TTypeGroup* TKestralune::GetTableTypeGroup(int32_t index) const {
  static const TTypeGroup* const invalid = [] {
    auto* group = new TTypeGroup();
    group->Construct(nullptr, 0, -2, kStoredInProjects, -1, -1, -1, -1);
    return group;
  }();
  if (index == -1) return gameTypeGroup_ ? gameTypeGroup_.get() : invalid;
  // Indexes from kGameTableCount upward get the empty layout even when a table is registered
  // there.
  if (index >= 0 && index < kGameTableCount) {
    if (TTable* table = TableAt(index)) return table->GetTypeGroup();
  }
  return invalid;
}

// On failure descriptionId keeps the value it had, so check the returned pointer first.
const TTypeGroup* TKestralune::GetTableInfo(int32_t index, int32_t& descriptionId) const {
  TTable* table = TableAt(index);
  if (!table) {
    KES_LOG(kLogError, u"catastrophic error TKestralune::GetTypeGroup");
    return nullptr;
  }
  descriptionId = table->GetDescriptionId();
  return table->GetTypeGroup();
}

// Returns -1 for an index out of range but 0 for a reserved slot without a table; GetObjectCount
// makes the same distinction.
int32_t TKestralune::GetTableMemorySize(int32_t index) const {
  if (index < 0 || index >= GetTableSlotCount()) return -1;
  TTable* table = TableAt(index);
  int32_t total = 0;
  for (int32_t i = 0; table && i < table->GetObjectCount(); ++i) total += table->ObjectAt(i)->GetMemorySize();
  return total;
}

int32_t TKestralune::GetObjectCount(int32_t index) const {
  if (index < 0 || index >= GetTableSlotCount()) return -1;
  TTable* table = TableAt(index);
  return table ? table->GetObjectCount() : 0;
}

bool TKestralune::GetTableObjects(int32_t index, TKesObjRefList& list, bool sorted) const {
  TTable* table = TableAt(index);
  if (!table) return false;
  table->GetObjects(list, sorted);
  return true;
}

// ---- special objects ---------------------------------------------------------

TKesObjRef TKestralune::GetGameObject() const { return TKesObjRef(gameObject_); }
TKesObjRef TKestralune::GetEmptyObject() const { return TKesObjRef(emptyObject_); }
TKesObjRef TKestralune::GetAnyObject() const { return TKesObjRef(anyObject_); }

// ---- finding -------------------------------------------------------------------

bool TKestralune::FindObjectRef(const TObjectId& id, TKesObjRef& handle, bool quiet) const {
  // The game object is in no table, so its id is answered before the table lookup. The handle is
  // assigned even when there is no game object yet; the result tells the difference.
  if (id == TObjectId::GameObject()) {
    handle.AssignObject(gameObject_);
    return gameObject_ != nullptr;
  }
  TTable* table = TableAt(id.GetTableIndex());
  return table && table->FindObject(id.GetObjectId(), handle, quiet);
}

bool TKestralune::FindObjectByName(int32_t index, const TString& name, TKesObjRef& handle) const {
  TTable* table = TableAt(index);
  return table && table->FindObjectByName(name, handle);
}

TKesObjRef TKestralune::GetActiveObject(int32_t index, const TKesObjRef& savedObject) const {
  TTable* table = TableAt(index);
  return TKesObjRef(table ? table->GetActiveObject(savedObject.GetId()) : nullptr);
}

// ---- creating and copying ------------------------------------------------------

TKesObjRef TKestralune::CreateObject(int32_t index, const TKesObjRef& parent, int32_t parentFieldId, bool withState,
                                     int32_t order) {
  TTable* table = TableAt(index);
  if (!table) return TKesObjRef();
  // Marks the database as modified, which CreateActiveObject and CreateObjectWithId leave to their
  // callers.
  modified_ = true;
  return TKesObjRef(table->CreateObject(parent.Get(), parentFieldId, true, withState, order));
}

TKesObjRef TKestralune::CreateActiveObject(int32_t index, const TKesObjRef& savedObject) {
  TTable* table = TableAt(index);
  if (!table) return TKesObjRef();
  return TKesObjRef(table->CreateActiveObject(savedObject.GetId()));
}

TKesObjRef TKestralune::CreateObjectWithId(int32_t index, int32_t objectId, int32_t order) {
  TTable* table = TableAt(index);
  if (!table) return TKesObjRef();
  return TKesObjRef(table->InsertObjectWithId(objectId, order));
}

// Puts a copy of an object into this database under the same id and order, for instance from
// another database. The handle stays empty when the table does not insert an object with that id.
TKesObjRef TKestralune::InsertCopy(const TKesObjRef& source, bool reattach) {
  if (source.IsEmpty()) return TKesObjRef();
  TKestraluneObject* src = source.Get();
  TTable* table = TableAt(src->GetId().GetTableIndex());
  if (!table) return TKesObjRef();
  TKestraluneObject* object = table->InsertObjectWithId(src->GetId().GetObjectId(), src->GetOrder());
  if (!object) return TKesObjRef();
  TKesObjRef handle(object);
  // CopyFrom covers the name and the field values, while the parent id and field are kept in the
  // object itself and are copied by hand.
  object->parentId_ = src->parentId_;
  object->parentField_ = src->parentField_;
  object->dataGroup_->CopyFrom(*src->dataGroup_, true, nullptr);
  // CopyFrom took the name too; SetName would see no change, so the name
  // index is told directly.
  table->UpdateNameIndex(object, -1);
  // The copy knows its parent but the parent does not list it yet. This adds the parent's side,
  // without notifying; when the parent is not found or not usable, the copy stays unattached.
  if (reattach) {
    TKestraluneObject* parent = FindObject(object->parentId_);
    if (parent && parent->IsUsable()) {
      parent->dataGroup_->AddParentLink(object->parentField_, object->GetId(), false);
    }
  }
  modified_ = true;
  return handle;
}

namespace {
bool Contains(const std::vector<TKestraluneObject*>& v, const TKestraluneObject* o) {
  return std::find(v.begin(), v.end(), o) != v.end();
}
}  // namespace

TKestraluneObject* TKestralune::CopyObject(TKestraluneObject* source, TKestraluneObject* newParent, int32_t parentField,
                                           bool keepOrder) {
  std::vector<TKestraluneObject*> created;
  return CopyTree(source, newParent, parentField, keepOrder, created);
}

// Copies a subtree depth first. The list of copies made so far is shared by the whole recursion,
// so that copies are not taken for sources.
TKestraluneObject* TKestralune::CopyTree(TKestraluneObject* source, TKestraluneObject* newParent, int32_t parentField,
                                         bool keepOrder, std::vector<TKestraluneObject*>& created) {
  if (!source || !source->IsUsable()) return nullptr;
  TTable* table = TableAt(source->GetId().GetTableIndex());
  if (!table) return nullptr;
  TKesObjRefList children;
  // Collected before the copy is created: when an object is copied under itself, the new copy
  // would otherwise turn up among its own children.
  source->GetLinkedObjects(children);
  TKestraluneObject* object = table->CreateObject(newParent, parentField, false, false);
  if (!object) return nullptr;
  created.push_back(object);
  if (keepOrder) object->SetOrder(source->GetOrder());
  object->CopyValues(source, true, nullptr);
  for (const TKesObjRef& child : children) {
    // A copy placed inside its own source must not be copied again.
    if (Contains(created, child.Get())) continue;
    // The child goes into the same field of the copy that held it in the source. Children keep
    // their order values, while the root does so only if the caller asks for it.
    CopyTree(child.Get(), object, child->GetParentField(), true, created);
  }
  return object;
}

TKesObjRef TKestralune::CopyObject(const TKesObjRef& source, const TKesObjRef& parent, int32_t parentFieldId) {
  if (source.IsEmpty() || parent.IsEmpty()) return TKesObjRef();
  return TKesObjRef(CopyObject(source.Get(), parent.Get(), parentFieldId, false));
}

TKestraluneObject* TKestralune::DuplicateObject(TKestraluneObject* source, const TObjectId& parentId,
                                                int32_t parentField) {
  if (!source || source->IsEmpty()) return nullptr;
  TTable* table = TableAt(source->GetId().GetTableIndex());
  if (!table) return nullptr;
  TKestraluneObject* object = table->DuplicateObject(source, parentId, parentField);
  if (object) {
    // Remembers which copy replaced which source until RemapCopiedLinks has run. Links copied from
    // a group of objects can then be pointed at the copies. A new pair is appended out of order,
    // hence the cleared flag.
    remapPairs_.push_back({source->GetId(), object->GetId()});
    remapSorted_ = false;
    modified_ = true;
  }
  return object;
}

TKesObjRef TKestralune::DuplicateObject(const TKesObjRef& source, const TObjectId& parentId, int32_t parentField) {
  return TKesObjRef(DuplicateObject(source.Get(), parentId, parentField));
}

// Sorts on demand, so a run of lookups after many duplications pays for one sort.
void TKestralune::SortRemapPairs() const {
  if (remapSorted_) return;
  std::sort(remapPairs_.begin(), remapPairs_.end(),
            [](const RemapPair& a, const RemapPair& b) { return CompareIds(a.oldId, b.oldId) < 0; });
  remapSorted_ = true;
}

// Call it once after a batch of DuplicateObject calls. The pairs are dropped afterwards, so a
// later batch does not redirect links to the copies of this one.
void TKestralune::RemapCopiedLinks(bool notify) {
  SortRemapPairs();
  for (TTable* table : tables_) {
    if (table) table->FixUpAddedObjects(notify);
  }
  remapPairs_.clear();
}

// A default id means that the object was not duplicated in this batch.
TObjectId TKestralune::LookupRemappedId(const TObjectId& oldId) const {
  if (remapPairs_.empty()) return TObjectId();
  SortRemapPairs();
  auto it = std::lower_bound(remapPairs_.begin(), remapPairs_.end(), oldId,
                             [](const RemapPair& p, const TObjectId& id) { return CompareIds(p.oldId, id) < 0; });
  if (it != remapPairs_.end() && CompareIds(it->oldId, oldId) == 0) return it->newId;
  return TObjectId();
}

// ---- deleting and moving ---------------------------------------------------------

bool TKestralune::DeleteObject(TKestraluneObject* object, bool notify, bool release) {
  // Refused while clearing, when the tables drop their objects as a whole and walking parents and
  // children would reach objects that are already gone.
  if (!object || !object->IsUsable() || clearing_) return false;
  modified_ = true;
  // The handle keeps the object alive until the end of the call, as removing the parent's link may
  // drop the last other reference.
  TKesObjRef hold(object);
  TKestraluneObject* parent = FindObject(object->parentId_);
  // Deleting goes through the parent's link where there is one, so the link and the object
  // disappear together. The test against the object itself covers one recorded as its own parent.
  if (parent && parent != object && parent->IsUsable() &&
      parent->dataGroup_->RemoveLink(object->parentField_, object->GetId(), notify, release ? 1 : 0)) {
    // Removing the child link deleted the object with its children.
    return true;
  }
  // No parent, or one that does not list it: delete it directly.
  if (object->GetId().GetTableIndex() < 0 || !TableAt(object->GetId().GetTableIndex())) return false;
  DeleteOwnedObject(object, release);
  return true;
}

// Deletes the children first, then takes the object out of its table. Plain references are left
// alone; parent links alone lead to owned objects. An object that is no longer usable skips the
// children but is still removed from the table.
void TKestralune::DeleteOwnedObject(TKestraluneObject* object, bool release) {
  if (!object) return;
  TKesObjRef hold(object);
  if (object->IsUsable()) {
    for (const TFieldDescriptor& d : object->GetTypeGroup()->Fields()) {
      if (d.GetKind() == kFieldLink) {
        void* slot = object->dataGroup_ ? object->dataGroup_->GetSlot(d) : nullptr;
        if (!slot) continue;
        // A copy, because deleting the child changes the slot it was read from.
        const TLink link = SlotLink(slot);
        if (!link.IsParentLink() || link.IsEmpty()) continue;
        if (TKestraluneObject* child = FindObject(link.GetTarget())) DeleteObject(child, false, true);
      } else if (d.GetKind() == kFieldLinkList) {
        // Each deletion shortens the list, so the walk starts again.
        for (bool again = true; again;) {
          again = false;
          void* slot = object->dataGroup_ ? object->dataGroup_->GetSlot(d) : nullptr;
          if (!slot) break;
          // The list is copied since DeleteObject edits the stored one during the walk. With three
          // children that can be deleted, three rounds delete one child each and a fourth finds
          // none and ends the loop. A child whose deletion fails does not start another round, so
          // it can't keep the loop running.
          const TLinkList links = SlotLinkList(slot);
          for (const TLink& link : links) {
            if (!link.IsParentLink() || link.IsEmpty()) continue;
            TKestraluneObject* child = FindObject(link.GetTarget());
            if (child && child != object && DeleteObject(child, false, true)) {
              again = true;
              break;
            }
          }
        }
      }
    }
  }
  if (TTable* table = TableAt(object->GetId().GetTableIndex())) table->RemoveObject(object, release);
}

// Works on the table alone: the parent's link and the children are not followed here, unlike in
// DeleteObject.
void TKestralune::RemoveFromTable(const TKesObjRef& handle) {
  TKestraluneObject* object = handle.Get();
  if (!object) return;
  if (TTable* table = TableAt(object->GetId().GetTableIndex())) table->RemoveObject(object, true);
}

// Objects without a usable parent are not moved. The database counts as modified only when the
// table reports a change of position.
bool TKestralune::MoveObject(const TKesObjRef& handle, int32_t mode) {
  TKestraluneObject* object = handle.Get();
  if (!object || !object->IsUsable()) return false;
  TKestraluneObject* parent = object->GetParent();
  if (!parent || !parent->IsUsable()) return false;
  TTable* table = TableAt(object->GetId().GetTableIndex());
  if (!table) return false;
  bool moved = false;
  switch (mode) {
    case TKestraluneObject::kMoveEarlier:
      moved = table->MoveEarlier(object);
      break;
    case TKestraluneObject::kMoveLater:
      moved = table->MoveLater(object);
      break;
    case TKestraluneObject::kMoveToFirst:
      moved = table->MoveToFirst(object);
      break;
    case TKestraluneObject::kMoveToLast:
      moved = table->MoveToLast(object);
      break;
    default:
      return false;
  }
  if (moved) modified_ = true;
  return moved;
}

// Empties the game object's values, the tables and the bookkeeping, but keeps the tables, their
// layouts and the game object itself. The project type, revision and modified mark are not
// touched.
void TKestralune::ClearAll() {
  clearing_ = true;
  if (gameObject_ && gameObject_->dataGroup_) {
    gameTypeGroup_->CollectStoredFields(false, false, false);
    gameObject_->dataGroup_->ResetValues();
  }
  for (TTable* table : tableOrder_) {
    table->GetTypeGroup()->CollectStoredFields(false, false, false);
    table->Clear();
  }
  linkIndex_.clear();
  // A sorted count of -1 says that the entire index is in order, which holds for an empty one. A
  // value of 0 or more is the length of the sorted prefix, with unordered records after it.
  linkIndexSorted_ = -1;
  remapPairs_.clear();
  pendingParents_.clear();
  clearing_ = false;
}

// Everything RestoreContentsAside needs to undo a load: objects are moved here, while the game
// object's values are copied because that object stays in place.
struct TKestralune::TAside {
  std::unique_ptr<TDataGroup> game;  // the game object's values
  std::vector<std::pair<TTable*, TTable::TContents>> tables;
  std::vector<TTable*> tableOrder;
  std::vector<TLinkRecord> links;
  int32_t linksSorted = -1;
  std::vector<RemapPair> remapPairs;
  std::vector<PendingParent> pendingParents;
  int32_t projectType = -1;
  int32_t revision = -1;
  bool modified = false;
};

// Leaves the database empty for a load without destroying the old contents. One set can be kept:
// an earlier one is dropped first. The project type, revision and modified mark are saved but keep
// their current values.
void TKestralune::SetContentsAside() {
  DropContentsAside();
  auto aside = std::make_unique<TAside>();
  clearing_ = true;
  if (gameObject_ && gameObject_->dataGroup_) {
    // A group without an owner, used purely as storage. CopyStateFrom leaves link records alone,
    // so the snapshot adds none for its own links.
    aside->game.reset(TDataGroup::Create(gameTypeGroup_.get(), nullptr));
    aside->game->CopyStateFrom(*gameObject_->dataGroup_);
    gameTypeGroup_->CollectStoredFields(false, false, false);
    gameObject_->dataGroup_->ResetValues();
  }
  aside->tables.reserve(tableOrder_.size());
  for (TTable* table : tableOrder_) {
    table->GetTypeGroup()->CollectStoredFields(false, false, false);
    // Swapping with empty contents moves the objects out as they are, and the table starts empty.
    aside->tables.emplace_back(table, TTable::TContents());
    table->SwapContents(aside->tables.back().second);
  }
  aside->tableOrder = tableOrder_;
  aside->links.swap(linkIndex_);
  aside->linksSorted = linkIndexSorted_;
  linkIndexSorted_ = -1;
  aside->remapPairs.swap(remapPairs_);
  aside->pendingParents.swap(pendingParents_);
  aside->projectType = projectType_;
  aside->revision = revision_;
  aside->modified = modified_;
  clearing_ = false;
  // Stored last, when the set is complete.
  aside_ = std::move(aside);
}

void TKestralune::DropContentsAside() {
  if (!aside_) return;
  // Taken out of the member first, so aside_ is already null while the old objects are destroyed.
  std::unique_ptr<TAside> aside = std::move(aside_);
  // The old objects share ids with the loaded ones: while clearing, their
  // destruction leaves the link records alone.
  const bool wasClearing = clearing_;
  clearing_ = true;
  for (auto& [table, contents] : aside->tables) TTable::KillContents(contents);
  aside.reset();
  clearing_ = wasClearing;
}

// Undoes everything since SetContentsAside and uses up the saved set; without one it does nothing.
// The old link index comes back whole, so clearing_ must stay set until the loaded objects are
// gone.
void TKestralune::RestoreContentsAside() {
  if (!aside_) return;
  std::unique_ptr<TAside> aside = std::move(aside_);
  const bool wasClearing = clearing_;
  clearing_ = true;
  for (auto& [table, contents] : aside->tables) {
    // Clear destroys the loaded objects, then the swap brings back the old ones and leaves the
    // emptied contents in the set.
    table->Clear();
    table->SwapContents(contents);
  }
  if (aside->game && gameObject_ && gameObject_->dataGroup_) gameObject_->dataGroup_->CopyStateFrom(*aside->game);
  tableOrder_ = aside->tableOrder;
  // The records of the loaded objects move into the set and are freed with it. The sorted count
  // has to come along, as it describes the index just swapped in.
  linkIndex_.swap(aside->links);
  linkIndexSorted_ = aside->linksSorted;
  remapPairs_.swap(aside->remapPairs);
  pendingParents_.swap(aside->pendingParents);
  projectType_ = aside->projectType;
  revision_ = aside->revision;
  modified_ = aside->modified;
  aside.reset();
  clearing_ = wasClearing;
}

// Cheaper than deleting object by object: the table is cleared without touching link records, then
// one pass removes those that refer from or to this table. Links in other tables' objects that
// point here are not changed.
void TKestralune::ClearTableInBulk(int32_t index) {
  TTable* table = TableAt(index);
  if (!table) return;
  const bool wasClearing = clearing_;
  clearing_ = true;
  table->Clear();
  clearing_ = wasClearing;
  // Keeps the order, and the length of the sorted prefix in step with it.
  size_t kept = 0;
  // Example: of five records the first three are sorted, and the second and fifth belong to the
  // table. Three records are kept, two of them from the prefix, so the sorted count becomes 2.
  // Taking over the old count would make binary searches run into the tail.
  int32_t sortedKept = 0;
  for (size_t i = 0; i < linkIndex_.size(); ++i) {
    const TLinkRecord& r = linkIndex_[i];
    if (r.referring.GetTableIndex() == index || r.target.GetTableIndex() == index) continue;
    if (linkIndexSorted_ >= 0 && i < static_cast<size_t>(linkIndexSorted_)) ++sortedKept;
    linkIndex_[kept++] = r;
  }
  linkIndex_.resize(kept);
  if (linkIndexSorted_ >= 0) linkIndexSorted_ = sortedKept;
}

bool TKestralune::ResetDatabase() {
  // The game object is created once and reused by later resets, which merely give it initial
  // values again, so handles to it stay valid.
  if (!gameObject_ && gameTypeGroup_) {
    gameObject_ =
        new TKestraluneObject(TObjectId::kGameObjectId, 1, TObjectId::kGameTableIndex, this, gameTypeGroup_.get());
  }
  ClearAll();
  filePath_.clear();
  modified_ = false;
  return true;
}

// ---- the link index ----------------------------------------------------------------

void TKestralune::AddLinkRecord(const TObjectId& referring, const TObjectId& target, int32_t fieldId, bool sorted) {
  if (g_playerMode) return;
  const TLinkRecord record{referring, target, fieldId};
  if (!sorted || linkIndex_.empty()) {
    linkIndex_.push_back(record);
    return;
  }
  const size_t sortedCount = linkIndexSorted_ < 0 ? linkIndex_.size() : static_cast<size_t>(linkIndexSorted_);
  auto end = linkIndex_.begin() + static_cast<std::ptrdiff_t>(sortedCount);
  auto it = std::lower_bound(linkIndex_.begin(), end, record, RecordLess);
  if (it != end && RecordEqual(*it, record)) return;
  linkIndex_.insert(it, record);
  // The record went into the prefix, so the prefix grew by one; with -1 the whole index counts as
  // sorted and there is nothing to adjust.
  if (linkIndexSorted_ >= 0) ++linkIndexSorted_;
}

// Looks in the sorted prefix by binary search, then through the tail one by one. False means that
// there was no such record. In player mode no records are kept, so it reports success.
bool TKestralune::RemoveLinkRecord(const TObjectId& referring, const TObjectId& target, int32_t fieldId) {
  if (g_playerMode) return true;
  const TLinkRecord record{referring, target, fieldId};
  const size_t sortedCount = linkIndexSorted_ < 0 ? linkIndex_.size() : static_cast<size_t>(linkIndexSorted_);
  auto end = linkIndex_.begin() + static_cast<std::ptrdiff_t>(sortedCount);
  auto it = std::lower_bound(linkIndex_.begin(), end, record, RecordLess);
  if (it != end && RecordEqual(*it, record)) {
    linkIndex_.erase(it);
    if (linkIndexSorted_ >= 0) --linkIndexSorted_;
    return true;
  }
  // Records appended while loading are not in order yet.
  for (auto tail = linkIndex_.begin() + static_cast<std::ptrdiff_t>(sortedCount); tail != linkIndex_.end(); ++tail) {
    if (RecordEqual(*tail, record)) {
      linkIndex_.erase(tail);
      return true;
    }
  }
  return false;
}

// Appends to out without clearing it. The sorted prefix gives its matches in order; matches from
// an unsorted tail follow as they were added.
void TKestralune::GetLinkRecords(const TObjectId& target, std::vector<TLinkRecord>& out) const {
  const size_t sortedCount = linkIndexSorted_ < 0 ? linkIndex_.size() : static_cast<size_t>(linkIndexSorted_);
  auto end = linkIndex_.begin() + static_cast<std::ptrdiff_t>(sortedCount);
  // Compares the target alone, which is enough to find the first of its records because the target
  // is the leading part of the order.
  auto it = std::lower_bound(linkIndex_.begin(), end, target,
                             [](const TLinkRecord& r, const TObjectId& t) { return CompareIds(r.target, t) < 0; });
  for (; it != end && CompareIds(it->target, target) == 0; ++it) out.push_back(*it);
  for (auto tail = end; tail != linkIndex_.end(); ++tail) {
    if (CompareIds(tail->target, target) == 0) out.push_back(*tail);
  }
}

void TKestralune::SortLinkRecords() {
  // A load sorts every record it added at once: a stable radix sort on the
  // order RecordLess gives, by 16-bit digits from the least significant,
  // skipping digits that all records share (table bytes, field ids).
  const size_t n = linkIndex_.size();
  // For a few records an ordinary sort costs less than clearing and summing 65537 counters in up
  // to six passes.
  if (n < 64) {
    std::sort(linkIndex_.begin(), linkIndex_.end(), RecordLess);
  } else {
    auto digit = [](const TLinkRecord& r, int pass) -> uint32_t {
      switch (pass >> 1) {
        case 0:
          // Flipping the top bit makes signed ids sort correctly as unsigned: -1 becomes
          // 0x7FFFFFFF and 0 becomes 0x80000000. An even pass takes the low 16 bits, an odd pass
          // the high ones.
          return (static_cast<uint32_t>(r.fieldId) ^ 0x80000000u) >> ((pass & 1) * 16) & 0xFFFFu;
        case 1:
          return r.referring.OrderKey() >> ((pass & 1) * 16) & 0xFFFFu;
        default:
          return r.target.OrderKey() >> ((pass & 1) * 16) & 0xFFFFu;
      }
    };
    std::vector<TLinkRecord> scratch(n);
    // One more than the 65536 digit values, because a digit is counted one place further up. After
    // the summing, counts[d] is the position of the first record with digit d. For the digits 5,
    // 2, 5 it gives 0 for 2 and 1 for 5.
    std::vector<uint32_t> counts(65537);
    for (int pass = 0; pass < 6; ++pass) {
      std::fill(counts.begin(), counts.end(), 0u);
      for (const TLinkRecord& r : linkIndex_) ++counts[digit(r, pass) + 1];
      if (counts[digit(linkIndex_[0], pass) + 1] == n) continue;  // one digit for all
      for (size_t i = 1; i < counts.size(); ++i) counts[i] += counts[i - 1];
      // Walking forward keeps records with equal digits in their earlier order. The passes build
      // on that: a higher digit must not disturb what the lower ones have sorted.
      for (const TLinkRecord& r : linkIndex_) scratch[counts[digit(r, pass)]++] = r;
      // The latest result is in linkIndex_ after each pass that ran, so skipped passes need no
      // copying back.
      linkIndex_.swap(scratch);
    }
  }
  linkIndexSorted_ = -1;
}

// Declares the present records to be the sorted prefix, so it may be called only while the whole
// index is in order. Unsorted additions after it form the tail until SortLinkRecords merges them.
void TKestralune::MarkLinkRecordsSorted() { linkIndexSorted_ = static_cast<int32_t>(linkIndex_.size()); }

// ---- pending parents -------------------------------------------------------------------

void TKestralune::AddPendingParent(const TObjectId& parent, const TObjectId& object, int32_t fieldId) {
  pendingParents_.push_back({parent, object, fieldId});
}

// Run it once the objects are there: entries whose object is not found are dropped. It sets the
// child's side only and does not check the parent or add a link to it. With two entries for one
// object the later one counts.
void TKestralune::SetupParents() {
  for (const PendingParent& p : pendingParents_) {
    TKestraluneObject* object = FindObject(p.object);
    if (!object) continue;
    object->parentId_ = p.parent;
    object->parentField_ = static_cast<int16_t>(p.fieldId);
  }
  pendingParents_.clear();
}

// ---- project state ---------------------------------------------------------------------

bool TKestralune::EnterProjectType0() {
  // Type 1 can't be turned back into type 0 here, and a refused call records no ids.
  if (projectType_ == 1) return false;
  projectType_ = 0;
  RecordVersionedIds();
  return true;
}

void TKestralune::EnterProjectType1() {
  projectType_ = 1;
  RecordVersionedIds();
}

void TKestralune::RecordVersionedIds() {
  for (TTable* table : tableOrder_) table->RecordVersionedId();
}

void TKestralune::SnapshotObjectCounts() {
  for (TTable* table : tableOrder_) table->SnapshotCount();
}

// To be called after the layouts were rebuilt for another data version. The game object is in no
// table and is handled separately, as in DropLegacyBlocks.
void TKestralune::RebuildLegacyBlocks() {
  if (gameObject_ && gameObject_->dataGroup_) gameObject_->dataGroup_->RebuildLegacyBlock();
  for (TTable* table : tableOrder_) table->RebuildLegacyBlocks();
}

void TKestralune::DropLegacyBlocks() {
  if (gameObject_ && gameObject_->dataGroup_) gameObject_->dataGroup_->DropLegacyBlock();
  for (TTable* table : tableOrder_) table->DropLegacyBlocks();
}

// The table itself decides whether it is cleared; an index without a table is ignored.
void TKestralune::ClearSavegameTables(int32_t index) {
  if (TTable* table = TableAt(index)) table->ClearIfSavegameOnly();
}

void TKestralune::ClearAllSavegameTables() {
  for (TTable* table : tableOrder_) table->ClearIfSavegameOnly();
}
