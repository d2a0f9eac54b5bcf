/*
 * Holds one object's field values in raw memory laid out by its type group and keeps the
 * surrounding bookkeeping in step with them. The current block shares the group's own allocation,
 * while the legacy block is allocated separately and can be rebuilt or dropped alone. Generic
 * writes enter through SetValue, which hands links to AddLink, SetLinkAny and ClearLinkList so
 * that the database's link records follow the slots. References have such records, whereas parent
 * links mean ownership, and removing one through RemoveLink deletes the child. The copy, remap,
 * compare and write methods walk the layout's fields and skip those without a slot.
 */
#include "objectmodel/data_group.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "foundation/log.h"
#include "objectmodel/database.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/object_ref.h"
#include "objectmodel/project_writer.h"
#include "objectmodel/script_hooks.h"
#include "objectmodel/xml_names.h"

namespace {

// Null stands for "no block" when the size is zero or negative. BuildLegacyBlock relies on that
// for a type whose legacy plan is empty.
unsigned char* AllocateBlock(int32_t size) {
  if (size <= 0) return nullptr;
  return static_cast<unsigned char*>(::operator new(static_cast<size_t>(size)));
}

// Runs no destructors, so the plan must have destroyed the values first. Null is accepted and does
// nothing.
void FreeBlock(unsigned char* block) { ::operator delete(block); }

bool IsLinkKind(int32_t kind) { return kind == kFieldLink || kind == kFieldLinkList; }

// Conversion between other kinds is refused: an int offered to a float field does not fit,
// although both are numbers.
bool FitsKind(int32_t fieldKind, int32_t kind) {
  if (fieldKind == kind) return true;
  // Strings and paths share their representation.
  return (fieldKind == kFieldString && kind == kFieldPath) || (fieldKind == kFieldPath && kind == kFieldString);
}

// A link to `target` that keeps the flags and field id of `link`.
TLink Retargeted(const TLink& link, const TObjectId& target) {
  TLink out;
  out.SetFromAttributes(target.GetObjectId(), target.GetTableIndex(), link.GetFieldId(), link.IsParentLink(),
                        link.IsAny());
  return out;
}

void WarnMissingField(int32_t fieldId, const char16_t* message) {
  KES_LOG(kLogWarning, u"%s%s", message, GetXMLNameWide(fieldId));
}

// The current block follows the group in its allocation, aligned as
// operator new aligns.
constexpr size_t kBlockOffset =
    (sizeof(TDataGroup) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
// The division above rounds up: with an alignment of 16, a group of 120 bytes gives (120 + 15) /
// 16 * 16 = 128. Slot offsets count from the start of the block, so the start itself must meet the
// slot alignment for the slots to meet it.
static_assert(kBlockOffset % kSlotAlignment == 0);

}  // namespace

// Covers the group and its current block but not the legacy block. The constructor reads the plan
// again, so the layout's plan must not change between this call and the construction.
size_t TDataGroup::AllocationSize(const TTypeGroup* layout) {
  return kBlockOffset + static_cast<size_t>(layout->GetCurrentPlan()->size);
}

// The caller provides at least AllocationSize(layout) bytes, aligned as operator new aligns, and
// remains responsible for that memory, also when the constructor throws.
TDataGroup* TDataGroup::CreateAt(void* memory, const TTypeGroup* layout, TKestraluneObject* owner) {
  return ::new (memory) TDataGroup(layout, owner);
}

TDataGroup* TDataGroup::Create(const TTypeGroup* layout, TKestraluneObject* owner) {
  void* memory = ::operator new(AllocationSize(layout));
  try {
    // Placement new does not release the memory when the constructor throws, hence the explicit
    // delete in the handler.
    return ::new (memory) TDataGroup(layout, owner);
  } catch (...) {
    ::operator delete(memory);
    throw;
  }
}

TDataGroup::TDataGroup(const TTypeGroup* layout, TKestraluneObject* owner) : owner_(owner), layout_(layout) {
  if (!TKestralune::IsPlayerMode()) name_ = TKestraluneObject::GetDefaultObjectName();
  // The plan and size are remembered because the layout may move on to another plan while this
  // block keeps its old shape. Destruction and slot checks must use the plan that built the block.
  currentPlan_ = layout_->GetCurrentPlan();
  currentSize_ = currentPlan_->size;
  if (currentSize_ > 0) {
    current_ = reinterpret_cast<unsigned char*>(this) + kBlockOffset;
    currentPlan_->Construct(current_);
  }
  BuildLegacyBlock();
}

TDataGroup::~TDataGroup() {
  // Only the values are destroyed here, because the block's bytes belong to the group's own
  // allocation. The legacy block is freed as well as destroyed.
  if (current_) currentPlan_->Destroy(current_, this);
  DestroyLegacyBlock();
}

// Null for a group without an owner. Callers test for it and then skip the link records and the
// database's modified flag.
TKestralune* TDataGroup::Database() const { return owner_ ? owner_->GetOwner() : nullptr; }

TObjectId TDataGroup::GetOwnerId() const { return owner_ ? owner_->GetId() : TObjectId(); }

void TDataGroup::MarkModified() {
  if (TKestralune* db = Database()) db->SetModified(true);
  flags_ |= kModified;
}

void TDataGroup::AddRecord(const TObjectId& target, int32_t fieldId) {
  if (target.IsNone()) return;
  if (TKestralune* db = Database()) db->AddLinkRecord(GetOwnerId(), target, fieldId, true);
}

// While the database is being cleared its link records are left alone, so teardown does not take
// them out one by one.
void TDataGroup::RemoveRecord(const TObjectId& target, int32_t fieldId) {
  if (target.IsNone()) return;
  TKestralune* db = Database();
  if (db && !db->IsClearing()) db->RemoveLinkRecord(GetOwnerId(), target, fieldId);
}

void TDataGroup::RemoveLinkRecord(const TObjectId& target, int32_t fieldId) { RemoveRecord(target, fieldId); }

// On false `name` keeps whatever the caller had in it.
bool TDataGroup::GetObjectName(const TObjectId& target, TString& name) const {
  TKestralune* db = Database();
  TKestraluneObject* object = db ? db->FindObject(target) : nullptr;
  if (!object) return false;
  name = object->GetName().ToWide();
  return true;
}

// ---- slots -----------------------------------------------------------------

void* TDataGroup::CurrentSlotAfterChange(int32_t offset, int32_t kind) const {
  // With an unchanged plan the layout's offset can be used directly. After a change the block
  // still has its old shape, so the offset counts only if the old plan has a slot of this kind
  // there; otherwise the result is null.
  if (currentPlan_ == layout_->GetCurrentPlan()) return current_ + offset;
  return CheckedSlot(current_, currentSize_, currentPlan_, offset, kind);
}

void* TDataGroup::CheckedSlot(unsigned char* block, int32_t blockSize, const TBlockPlan* plan, int32_t offset,
                              int32_t kind) {
  // The slot must end inside the block: with a block of 24 bytes, a 4-byte slot fits at offset 20
  // but not at 24. Fitting is not enough, so the plan is then asked whether that kind really lives
  // at the offset.
  if (!block || !plan || offset + SlotSize(kind) > blockSize) return nullptr;
  return plan->Holds(offset, kind) ? block + offset : nullptr;
}

void* TDataGroup::GetValue(int32_t fieldId, int32_t kind) const {
  const TFieldDescriptor& d = layout_->FindFieldOrDefault(fieldId);
  // The lookup returns a descriptor even for an unknown id, so the id has to be compared too. The
  // kind must match exactly; strings and paths are not interchangeable here as they are in
  // SetValue.
  if (d.GetKind() != kind || d.GetFieldId() != fieldId) {
    WarnMissingField(fieldId, u"TDataGroup::GetValue: Cannot find field in object: ");
    return nullptr;
  }
  void* slot = GetSlot(d);
  if (!slot) {
    KES_LOG(kLogWarning, u"TDataGroup::GetValue: empty field");
  }
  return slot;
}

void TDataGroup::BuildLegacyBlock() {
  // Overwrites the block pointer without freeing it, so no legacy block may be held at this point.
  // RebuildLegacyBlock destroys the old one first for that reason.
  legacyPlan_ = layout_->GetLegacyPlan();
  legacySize_ = legacyPlan_->size;
  legacy_ = AllocateBlock(legacySize_);
  if (!legacy_) {
    legacySize_ = 0;
    legacyPlan_ = nullptr;
    return;
  }
  legacyPlan_->Construct(legacy_);
}

// Uses the plan the block was built with, not the layout's present one. Clearing the members makes
// a second call harmless, as when the destructor runs after DropLegacyBlock.
void TDataGroup::DestroyLegacyBlock() {
  if (!legacy_) return;
  legacyPlan_->Destroy(legacy_, this);
  FreeBlock(legacy_);
  legacy_ = nullptr;
  legacySize_ = 0;
  legacyPlan_ = nullptr;
}

// Nothing is carried over: the new block starts with the values the plan constructs.
void TDataGroup::RebuildLegacyBlock() {
  DestroyLegacyBlock();
  BuildLegacyBlock();
}

void TDataGroup::DropLegacyBlock() { DestroyLegacyBlock(); }

// ---- values ----------------------------------------------------------------

bool TDataGroup::SetValue(int32_t fieldId, const void* value, int32_t kind, TSetMode mode) {
  // True means the field now holds the value, even if nothing had to change. kSetNotify writes and
  // notifies also for an equal value, while the other modes stop early on equality; kSetSilent
  // suppresses the notification.
  const TFieldDescriptor& d = layout_->FindFieldOrDefault(fieldId);
  if (d.GetFieldId() != fieldId || !FitsKind(d.GetKind(), kind) || !value) return false;
  void* slot = GetSlot(d);
  if (!slot) return false;

  if (IsLinkKind(kind)) {
    // Links keep the link index right, so they go through the link operations.
    if (mode != kSetNotify && CompareWithValue(kind, slot, value) == 0) return true;
    const bool notify = mode != kSetSilent;
    if (kind == kFieldLink) {
      const TLink& link = *static_cast<const TLink*>(value);
      if (link.IsAny()) return SetLinkAny(fieldId, notify);
      return AddLink(fieldId, link.GetTarget(), link.IsParentLink(), notify);
    }
    // Copied because `value` may point at this field's own list, which ClearLinkList empties
    // before the links are added again.
    const TLinkList links = *static_cast<const TLinkList*>(value);
    ClearLinkList(fieldId);
    // Links are added silently so that listeners get one notification for the finished list
    // instead of one for each link.
    for (const TLink& link : links) AddLink(fieldId, link.GetTarget(), link.IsParentLink(), false);
    if (notify) NotifyAll(fieldId, nullptr);
    return true;
  }

  if (fieldId == kFieldIdValueInt || fieldId == kFieldIdValueFloat) {
    // The two value fields mirror each other, silently and always.
    const int32_t mirrorId = fieldId == kFieldIdValueInt ? kFieldIdValueFloat : kFieldIdValueInt;
    // This runs before the equality test, so the mirror is refreshed even when the field itself is
    // unchanged. A float loses its fraction towards zero: 2.9 stores 2 and -2.9 stores -2. Writing
    // the slot directly avoids a call back into SetValue, which would mirror the 2 back over the
    // 2.9.
    const TFieldDescriptor* mirror = layout_->FindField(mirrorId);
    void* mirrorSlot = mirror ? GetSlot(*mirror) : nullptr;
    if (mirrorSlot && fieldId == kFieldIdValueInt && mirror->GetKind() == kFieldFloat && kind == kFieldInt) {
      SlotFloat(mirrorSlot) = static_cast<float>(*static_cast<const int32_t*>(value));
    } else if (mirrorSlot && fieldId == kFieldIdValueFloat && mirror->GetKind() == kFieldInt && kind == kFieldFloat) {
      SlotInt(mirrorSlot) = static_cast<int32_t>(*static_cast<const float*>(value));
    }
  }

  if (mode != kSetNotify && CompareWithValue(d.GetKind(), slot, value) == 0) return true;
  MarkModified();
  AssignValue(d.GetKind(), slot, value);
  if (mode != kSetSilent) NotifyAll(fieldId, nullptr);
  return true;
}

// False means the name was already equal and nothing was marked modified. Listeners are not told
// of a new name.
bool TDataGroup::SetName(const TCompactString& name) {
  if (name_.Compare(name) == 0) return false;
  name_ = name;
  MarkModified();
  return true;
}

// Slots are reset directly, not through the link operations, so no link records are removed and no
// child is deleted here. The listeners are dropped without being called.
void TDataGroup::ResetValues() {
  name_ = TKestraluneObject::GetDefaultObjectName();
  for (const TFieldDescriptor* d : layout_->StoredFields()) {
    if (void* slot = GetSlot(*d)) ResetValue(d->GetKind(), slot);
  }
  listeners_.clear();
}

// The stored range is -8388608 to 8388607. For example 0x00FFFFFF becomes -1, and 0x01000005 loses
// its top byte and becomes 5.
void TDataGroup::SetRevision(int32_t revision) {
  // 24 bits, sign-extended.
  revision_ = static_cast<int32_t>(static_cast<uint32_t>(revision) << 8) >> 8;
}

// Takes over identity read from a document, so nothing is marked modified. The owner keeps its
// table index and only its object id changes; without an owner the id and order are ignored.
void TDataGroup::SetLoadedIdentity(int32_t objectId, int32_t order, int32_t revision, const TCompactString& name) {
  if (owner_) {
    owner_->id_.Set(objectId, owner_->id_.GetTableIndex());
    owner_->SetOrder(order);
  }
  SetRevision(revision);
  name_ = name;
}

int32_t TDataGroup::GetMemorySize() const {
  int32_t size = currentSize_ + 40;
  for (const TFieldDescriptor& d : layout_->Fields()) {
    if (const void* slot = GetSlot(d)) size += ValueExtraSize(d.GetKind(), slot);
  }
  return size;
}

// ---- listeners ---------------------------------------------------------------

void TDataGroup::AddListener(TEventHandlerInterface* listener) {
  // Removing first keeps a listener from being called twice, and moves it to the end: adding A to
  // A, B gives B, A. The pointers are not owned, so a listener must remove itself before it dies.
  if (!listener) return;
  RemoveListener(listener);
  listeners_.push_back(listener);
}

void TDataGroup::RemoveListener(TEventHandlerInterface* listener) {
  auto it = std::find(listeners_.begin(), listeners_.end(), listener);
  if (it != listeners_.end()) listeners_.erase(it);
}

void TDataGroup::NotifyAll(int32_t fieldId, TKestraluneObject* related) {
  if (listeners_.empty()) return;
  // Listeners may change the list while they are called.
  const std::vector<TEventHandlerInterface*> snapshot = listeners_;
  // A listener added during the round is first called in the next one. One removed during the
  // round may still be called, so it has to stay alive until the round ends.
  for (TEventHandlerInterface* l : snapshot) l->OnFieldChanged(fieldId, related);
}

void TDataGroup::NotifyListeners(int32_t fieldId, const TObjectId& related) {
  TKestralune* db = Database();
  TKestraluneObject* object = (db && !related.IsNone()) ? db->FindObject(related) : nullptr;
  // Keep the related object alive for the length of the notification.
  TKesObjRef hold(object);
  NotifyAll(fieldId, object);
}

// ---- links -----------------------------------------------------------------

bool TDataGroup::AddLink(int32_t fieldId, const TObjectId& target, bool parentLink, bool notify) {
  // A single link field replaces its link, while a list appends and accepts duplicates. Only
  // references get a link record. An unchanged single link returns true without notifying.
  const TFieldDescriptor* d = layout_->FindField(fieldId);
  void* slot = d ? GetSlot(*d) : nullptr;
  if (!slot) return false;
  TLink link;
  link.Set(target, fieldId, parentLink);

  if (d->GetKind() == kFieldLink) {
    TLink& stored = SlotLink(slot);
    if (stored.Equals(link)) return true;
    // The child this field owns, given again as a reference: it stays the
    // owned child. Replacing the link would delete it and leave the field
    // pointing at nothing.
    if (stored.IsParentLink() && !stored.IsAny() && !parentLink && !target.IsNone() && stored.GetTarget() == target) {
      return true;
    }
    // Copied because the slot is cleared or overwritten before the old target is used for the last
    // time.
    const TObjectId oldTarget = stored.GetTarget();
    if (stored.IsParentLink()) {
      RemoveLink(fieldId, oldTarget, notify, 1);  // deletes the child it owned
    } else if (!stored.IsEmpty()) {
      RemoveRecord(oldTarget, stored.GetFieldId());
    }
    // The new link may go in only now: RemoveLink finds the old child through this slot and
    // refuses when the target there differs.
    SlotLink(slot) = link;
    if (TKestralune* db = Database()) db->SetModified(true);
    if (!target.IsNone() && !parentLink) AddRecord(target, fieldId);
    if (notify) NotifyListeners(fieldId, oldTarget);
    flags_ |= kModified;
    return true;
  }

  if (d->GetKind() == kFieldLinkList) {
    // Empty entries are accepted for the component links alone. AddRecord ignores them, so they
    // take a place in the list without a link record.
    if (target.IsNone() && fieldId != kFieldIdComponentLinks) return false;
    MarkModified();
    SlotLinkList(slot).push_back(link);
    if (!parentLink) AddRecord(target, fieldId);
    DropCachedLinkTables(GetOwnerId(), fieldId);
    if (notify) NotifyAll(fieldId, nullptr);
    return true;
  }
  return false;
}

// False means no such link was found. In a list only the first match goes, so removing A from A,
// B, A leaves B, A. `target` is read again after the slot has changed, so it must not refer to an
// id stored in the slot.
bool TDataGroup::RemoveLink(int32_t fieldId, const TObjectId& target, bool notify, int32_t deleteMode) {
  if (target.IsNone()) return false;
  const TFieldDescriptor* d = layout_->FindField(fieldId);
  void* slot = d ? GetSlot(*d) : nullptr;
  if (!slot) return false;
  TObjectId orphan;

  if (d->GetKind() == kFieldLink) {
    TLink& stored = SlotLink(slot);
    // Only the link to this target goes; another target stays linked.
    if (stored.IsAny() || stored.GetTarget() != target) return false;
    const TLink old = stored;
    stored.Clear();
    if (old.IsParentLink()) {
      orphan = old.GetTarget();
    } else {
      RemoveRecord(target, fieldId);
    }
    MarkModified();
    if (notify) NotifyListeners(fieldId, old.GetTarget());
  } else if (d->GetKind() == kFieldLinkList) {
    TLinkList& list = SlotLinkList(slot);
    auto it =
        std::find_if(list.begin(), list.end(), [&](const TLink& l) { return !l.IsAny() && l.GetTarget() == target; });
    if (it == list.end()) return false;
    const TLink old = *it;
    list.erase(it);
    if (old.IsParentLink()) {
      orphan = old.GetTarget();
    } else {
      RemoveRecord(target, fieldId);
    }
    MarkModified();
    DropCachedLinkTables(GetOwnerId(), fieldId);
    if (notify) NotifyAll(fieldId, nullptr);
  } else {
    return false;
  }

  // The child is deleted last, when the link is gone and listeners have been told, so whatever the
  // deletion does to this field no longer meets the link. A child that is missing or not usable is
  // skipped and the call still succeeds.
  if (!orphan.IsNone()) {
    TKestralune* db = Database();
    TKestraluneObject* child = db ? db->FindObject(orphan) : nullptr;
    if (child && child->IsUsable()) db->DeleteOwnedObject(child, deleteMode != 0);
  }
  return true;
}

// Takes child links out without deleting the children, which are returned in list order, not in
// the order of `targets`. Parent links have no records to remove. The group is not marked
// modified, cached link tables are not dropped and listeners are not called.
std::vector<TObjectId> TDataGroup::DetachChildLinks(int32_t fieldId, const std::vector<TObjectId>& targets) {
  std::vector<TObjectId> detached;
  const TFieldDescriptor* d = layout_->FindField(fieldId);
  void* slot = (d && d->GetKind() == kFieldLinkList) ? GetSlot(*d) : nullptr;
  if (!slot) return detached;
  TLinkList& list = SlotLinkList(slot);
  for (auto it = list.begin(); it != list.end();) {
    const bool wanted = it->IsParentLink() && !it->IsAny() && !it->GetTarget().IsNone() &&
                        std::find(targets.begin(), targets.end(), it->GetTarget()) != targets.end();
    if (!wanted) {
      ++it;
      continue;
    }
    detached.push_back(it->GetTarget());
    it = list.erase(it);
  }
  return detached;
}

// Owned children are deleted and references lose their records. Listeners are not called, so a
// caller such as SetValue notifies once it has finished.
void TDataGroup::ClearLinkList(int32_t fieldId) {
  const TFieldDescriptor* d = layout_->FindField(fieldId);
  void* slot = (d && d->GetKind() == kFieldLinkList) ? GetSlot(*d) : nullptr;
  if (!slot) return;
  MarkModified();
  DropCachedLinkTables(GetOwnerId(), fieldId);
  TLinkList& list = SlotLinkList(slot);
  while (!list.empty()) {
    // A copy, because the entry is erased while its target is still needed. Each pass takes at
    // least one entry out, which ends the loop even though a deletion may shorten the list
    // further.
    const TLink front = list.front();
    if (front.IsParentLink() && RemoveLink(fieldId, front.GetTarget(), false, 1)) continue;
    // A reference, or a child link that RemoveLink cannot match.
    if (!front.IsParentLink()) RemoveRecord(front.GetTarget(), fieldId);
    // The child's deletion may have changed the list; erase by value.
    if (!list.empty() && list.front().GetTarget() == front.GetTarget()) list.erase(list.begin());
  }
}

bool TDataGroup::SetLinkAny(int32_t fieldId, bool notify) {
  const TFieldDescriptor* d = layout_->FindField(fieldId);
  void* slot = (d && d->GetKind() == kFieldLink) ? GetSlot(*d) : nullptr;
  if (!slot) return false;
  const TLink old = SlotLink(slot);
  // The old link has to be released before the slot is overwritten, since an owned child is
  // deleted through RemoveLink and a reference needs its record removed. The new link has no
  // target and so gets no record.
  if (old.IsParentLink()) {
    RemoveLink(fieldId, old.GetTarget(), false, 1);
  } else if (!old.IsEmpty()) {
    RemoveRecord(old.GetTarget(), old.GetFieldId());
  }
  TLink any;
  any.MakeAny(true);
  SlotLink(slot) = any;
  MarkModified();
  if (notify) NotifyAll(fieldId, nullptr);
  return true;
}

// The result follows the objects' order values, not their places in the list. False leaves `list`
// untouched, while a group without a database yields true and an empty list.
bool TDataGroup::GetLinksSorted(int32_t fieldId, TKesObjRefList& list) const {
  void* slot = GetValue(fieldId, kFieldLinkList);
  if (!slot) return false;
  list.Clear();
  TKestralune* db = Database();
  if (db) {
    for (const TLink& link : SlotLinkList(slot)) {
      if (link.IsAny() || link.IsEmpty()) continue;
      list.PushBackObject(db->FindObject(link.GetTarget()));
    }
  }
  list.SortByOrder();
  return true;
}

// Counts every entry, including empty ones that GetLinksSorted passes over. An unknown field or
// one of another kind gives 0.
int32_t TDataGroup::GetLinkCount(int32_t fieldId) const {
  const TFieldDescriptor* d = layout_->FindField(fieldId);
  void* slot = (d && d->GetKind() == kFieldLinkList) ? GetSlot(*d) : nullptr;
  return slot ? static_cast<int32_t>(SlotLinkList(slot).size()) : 0;
}

// ---- copying -----------------------------------------------------------------

TObjectId TDataGroup::Remapped(const TObjectId& target) const {
  // A target without a mapping is kept. If only 5 maps to 12, a link to 5 becomes 12 and a link to
  // 7 still points at 7.
  TKestralune* db = Database();
  if (!db || !db->IsRemapping() || target.IsNone()) return target;
  const TObjectId mapped = db->LookupRemappedId(target);
  return mapped.IsNone() ? target : mapped;
}

// Fields are paired by id and kind, so the two layouts may differ and unpaired fields keep their
// values. The filter limits the fields but not the name. Revision and listeners stay as they are,
// and no listener is called.
void TDataGroup::CopyFrom(const TDataGroup& source, bool copyParentLinks, const std::vector<int32_t>* fieldFilter) {
  if (&source == this) return;
  name_ = source.name_;
  for (const TFieldDescriptor& d : layout_->Fields()) {
    if (fieldFilter && std::find(fieldFilter->begin(), fieldFilter->end(), d.GetFieldId()) == fieldFilter->end()) {
      continue;
    }
    const TFieldDescriptor* sd = source.layout_->FindField(d.GetFieldId());
    if (!sd || sd->GetKind() != d.GetKind()) continue;
    void* from = source.GetSlot(*sd);
    void* to = GetSlot(d);
    if (!from || !to) continue;
    const int32_t fieldId = d.GetFieldId();

    if (d.GetKind() == kFieldLink) {
      const TLink& src = SlotLink(from);
      // Two parent links to one child would let either group delete it under the other, so owned
      // children are copied only on request.
      if (src.IsParentLink() && !copyParentLinks) continue;
      TLink link = Retargeted(src, Remapped(src.GetTarget()));
      link.SetFieldId(fieldId);
      TLink& cur = SlotLink(to);
      // Removing before adding matters when old and new target are the same: the last step then
      // leaves the record in place.
      if (!cur.IsEmpty() && !cur.IsParentLink()) RemoveRecord(cur.GetTarget(), fieldId);
      if (!link.IsEmpty() && !link.IsParentLink()) AddRecord(link.GetTarget(), fieldId);
      cur = link;
    } else if (d.GetKind() == kFieldLinkList) {
      TLinkList copy = SlotLinkList(from);
      // The first link speaks for the whole list, which is taken to hold either parent links or
      // references, not a mixture.
      if (!copy.empty() && copy.front().IsParentLink() && !copyParentLinks) continue;
      for (TLink& link : copy) {
        link = Retargeted(link, Remapped(link.GetTarget()));
        link.SetFieldId(fieldId);
      }
      TLinkList& cur = SlotLinkList(to);
      for (const TLink& link : cur) {
        if (!link.IsEmpty() && !link.IsParentLink()) RemoveRecord(link.GetTarget(), fieldId);
      }
      for (const TLink& link : copy) {
        if (!link.IsEmpty() && !link.IsParentLink()) AddRecord(link.GetTarget(), fieldId);
      }
      cur = std::move(copy);
      DropCachedLinkTables(GetOwnerId(), fieldId);
    } else {
      AssignValue(d.GetKind(), to, from);
    }
  }
  MarkModified();
}

// A plain transfer between groups of the same layout: ids are not remapped, link records are not
// touched and nobody is notified. Flags, revision and listeners come along, so the caller has to
// see to the link records.
void TDataGroup::CopyStateFrom(const TDataGroup& source) {
  if (&source == this || source.layout_ != layout_) return;
  for (const TFieldDescriptor& d : layout_->Fields()) {
    void* from = source.GetSlot(d);
    void* to = GetSlot(d);
    if (!from || !to) continue;
    if (d.GetKind() == kFieldLink) {
      SlotLink(to) = SlotLink(from);
    } else if (d.GetKind() == kFieldLinkList) {
      SlotLinkList(to) = SlotLinkList(from);
    } else {
      AssignValue(d.GetKind(), to, from);
    }
  }
  name_ = source.name_;
  revision_ = source.revision_;
  flags_ = source.flags_;
  listeners_ = source.listeners_;
}

// A mapped target is replaced, an unmapped one that still exists is kept, and one that is gone is
// dropped. With 5 mapped to 12 and 9 no longer found, the list 5, 7, 9 becomes 12, 7.
void TDataGroup::RemapLinks() {
  TKestralune* db = Database();
  if (!db) return;
  for (const TFieldDescriptor& d : layout_->Fields()) {
    void* slot = GetSlot(d);
    if (!slot) continue;
    const int32_t fieldId = d.GetFieldId();
    if (d.GetKind() == kFieldLink) {
      TLink& link = SlotLink(slot);
      if (link.IsEmpty()) continue;
      const TObjectId mapped = db->LookupRemappedId(link.GetTarget());
      if (!mapped.IsNone()) {
        if (!link.IsParentLink()) {
          RemoveRecord(link.GetTarget(), fieldId);
          AddRecord(mapped, fieldId);
        }
        link = Retargeted(link, mapped);
      } else if (!db->FindObject(link.GetTarget())) {
        if (!link.IsParentLink()) RemoveRecord(link.GetTarget(), fieldId);
        link.Clear();
      }
    } else if (d.GetKind() == kFieldLinkList) {
      TLinkList& list = SlotLinkList(slot);
      bool changed = false;
      // The index advances only past entries that stay, because an erase moves the next entry into
      // the same position.
      for (size_t i = 0; i < list.size();) {
        TLink& link = list[i];
        if (link.IsEmpty()) {
          ++i;
          continue;
        }
        const TObjectId mapped = db->LookupRemappedId(link.GetTarget());
        if (!mapped.IsNone()) {
          if (!link.IsParentLink()) {
            RemoveRecord(link.GetTarget(), fieldId);
            AddRecord(mapped, fieldId);
          }
          link = Retargeted(link, mapped);
          changed = true;
          ++i;
        } else if (!db->FindObject(link.GetTarget())) {
          if (!link.IsParentLink()) RemoveRecord(link.GetTarget(), fieldId);
          list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
          changed = true;
        } else {
          ++i;
        }
      }
      if (changed) DropCachedLinkTables(GetOwnerId(), fieldId);
    }
  }
}

void TDataGroup::CollectDifferences(const TDataGroup& other, std::vector<TFieldDifference>& differences) const {
  // Field id -1 stands for the object's name.
  if (name_.Compare(other.name_) != 0) differences.push_back({-1, name_.ToWide(), other.name_.ToWide()});
  for (const TFieldDescriptor* d : layout_->StoredFields()) {
    const TFieldDescriptor* od = other.layout_->FindField(d->GetFieldId());
    // A field the other layout lacks, or has with another kind, is passed over and not reported as
    // a difference.
    if (!od || od->GetKind() != d->GetKind()) continue;
    void* a = GetSlot(*d);
    void* b = other.GetSlot(*od);
    if (!a || !b) continue;
    if (d->GetKind() == kFieldLink) {
      if (SlotLink(a).IsParentLink() || SlotLink(b).IsParentLink()) continue;
    } else if (d->GetKind() == kFieldLinkList) {
      const TLinkList& la = SlotLinkList(a);
      const TLinkList& lb = SlotLinkList(b);
      // An empty list cannot show whether it holds children, so the other side is asked. Lists of
      // owned children are left out of the comparison, as single parent links are.
      const TLinkList& first = la.empty() ? lb : la;
      if (!first.empty() && first.front().IsParentLink()) continue;
    }
    if (CompareValues(d->GetKind(), a, b) == 0) continue;
    differences.push_back({d->GetFieldId(), ValueToText(d->GetKind(), a, this), ValueToText(d->GetKind(), b, &other)});
  }
}

// ---- project file ------------------------------------------------------------

bool TDataGroup::WriteObject(TProjectFileWriter& writer) const {
  writer.BeginElement(layout_->GetElementNameId());
  writer.WriteStringAttribute(kXmlName, name_);
  // Without an owner both id and order are written as -1.
  writer.WriteIntAttribute(kXmlId, owner_ ? owner_->GetId().GetObjectId() : -1);
  writer.WriteIntAttribute(kXmlOrder, owner_ ? owner_->GetOrder() : -1);
  writer.WriteIntAttribute(kXmlLastModified, revision_);
  const std::vector<const TFieldDescriptor*>& fields = layout_->StoredFields();
  for (const TFieldDescriptor* d : fields) {
    // Relies on the order of the kind values: those up to kFieldFloat become attributes and later
    // ones become child elements. The second loop tests the exact opposite, so both must change
    // together or a field is written twice or lost.
    if (d->GetKind() > kFieldFloat) continue;
    if (const void* slot = GetSlot(*d)) WriteScalarAttribute(writer, d->GetKind(), d->GetFieldId(), slot);
  }
  // Attributes have to be complete before the first child element, which is why the fields are
  // walked twice.
  writer.EndAttributes(true);
  for (const TFieldDescriptor* d : fields) {
    if (d->GetKind() <= kFieldFloat) continue;
    if (const void* slot = GetSlot(*d)) WriteCompositeValue(writer, d->GetKind(), d->GetFieldId(), slot);
  }
  writer.EndElement(layout_->GetElementNameId());
  return true;
}
