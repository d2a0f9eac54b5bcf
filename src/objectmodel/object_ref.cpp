/*
 * Holds the handle operations that need more than a plain forward, and the list's editing and
 * sorting. Getters that return references fall back on function-local statics, so a null handle
 * still yields a valid reference, shared by all callers. Lookups that fail leave their output
 * handle as it was. The list wraps raw pointers in handles as it stores them, which is where it
 * takes its references.
 */
#include "objectmodel/object_ref.h"

#include <algorithm>

namespace {
const TCompactString& EmptyName() {
  static const TCompactString empty;
  return empty;
}
}  // namespace

void TKesObjRef::DeleteObject() {
  TKestraluneObject* object = object_;
  if (!object) return;
  // Nulled before the kill, so the destructor cannot release the same reference again and code run
  // by Kill finds this handle empty.
  object_ = nullptr;
  // Kill releases the reference this handle held.
  object->Kill(TKestraluneObject::kKillFromDatabase | TKestraluneObject::kKillRelease);
}

bool TKesObjRef::Equals(const TKesObjRef& other) const {
  if (this == &other || (!object_ && !other.object_)) return true;
  if (!object_ || !other.object_) return false;
  return object_->Equals(other.object_);
}

bool TKesObjRef::EqualsObject(const TKestraluneObject* object) const {
  // A null handle also matches an object that reports itself empty. Equals between two handles
  // makes no such allowance.
  if (!object_) return !object || object->IsEmpty();
  return object_->Equals(object);
}

const TObjectId& TKesObjRef::GetId() const {
  static const TObjectId none;
  return object_ ? object_->GetId() : none;
}

const TCompactString& TKesObjRef::GetStringValue(int32_t f) const {
  return object_ ? object_->GetStringValue(f) : EmptyName();
}

const TPoint& TKesObjRef::GetPoint(int32_t f) const {
  static const TPoint zero;
  return object_ ? object_->GetPoint(f) : zero;
}

const TRect& TKesObjRef::GetRect(int32_t f) const {
  static const TRect zero;
  return object_ ? object_->GetRect(f) : zero;
}

const TSprite& TKesObjRef::GetSprite(int32_t f) const {
  static const TSprite defaultSprite;
  return object_ ? object_->GetSprite(f) : defaultSprite;
}

const TCompactString* TKesObjRef::GetPathsRef(int32_t f, int32_t& count) const {
  // Set first, so a null handle gives a null pointer together with a count of 0.
  count = 0;
  return object_ ? object_->GetPathsRef(f, count) : nullptr;
}

const TLanguageText* TKesObjRef::GetTextsRef(int32_t f, int32_t& count) const {
  count = 0;
  return object_ ? object_->GetTextsRef(f, count) : nullptr;
}

const TLink& TKesObjRef::GetLinkValue(int32_t f) const {
  // A null handle answers with an any link, not an empty one, so callers that must tell the two
  // apart test the handle first.
  static const TLink anyLink = [] {
    TLink l;
    l.MakeAny(true);
    return l;
  }();
  return object_ ? object_->GetLinkValue(f) : anyLink;
}

const TCompactString& TKesObjRef::GetName() const { return object_ ? object_->GetName() : EmptyName(); }

bool TKesObjRef::FindLinkedByName(const TString& name, int32_t f, TKesObjRef& out) const {
  TKestraluneObject* found = object_ ? object_->FindLinkedByName(name, f) : nullptr;
  if (!found) return false;
  // `out` may be this same handle: AssignObject retains the found object before it lets go of the
  // old one.
  out.AssignObject(found);
  return true;
}

bool TKesObjRef::FindLinkedByNameNoCase(const TString& name, int32_t f, TKesObjRef& out) const {
  TKestraluneObject* found = object_ ? object_->FindLinkedByNameNoCase(name, f) : nullptr;
  if (!found) return false;
  out.AssignObject(found);
  return true;
}

bool TKesObjRef::SetLink(int32_t f, const TKesObjRef& target, bool notify) {
  return object_ && object_->SetLinkValue(f, target.object_ ? target.object_->GetId() : TObjectId(), notify);
}

// Searches linearly. With ids {A, B}, a handle to B gives 1, and a handle to a new C appends it
// and gives 2.
int32_t TKesObjRef::FindOrAddObjectId(const TKesObjRef& handle, std::vector<TObjectId>& ids) {
  if (handle.IsEmpty()) return -1;
  const TObjectId& id = handle.object_->GetId();
  auto it = std::find(ids.begin(), ids.end(), id);
  if (it != ids.end()) return static_cast<int32_t>(it - ids.begin());
  ids.push_back(id);
  return static_cast<int32_t>(ids.size() - 1);
}

// ---- TKesObjRefList ----------------------------------------------------------

void TKesObjRefList::AssignObjects(const std::vector<TKestraluneObject*>& objects) {
  // The old handles are released before the new pointers are retained, so the caller must hold its
  // own references to objects that only this list kept alive. Null pointers become null handles
  // here, unlike in PushBackObject.
  items_.clear();
  items_.reserve(objects.size());
  for (TKestraluneObject* object : objects) items_.emplace_back(object);
}

void TKesObjRefList::PushBack(const TKesObjRef& handle, bool keepNull) {
  if (handle.IsNull() && !keepNull) return;
  items_.push_back(handle);
}

void TKesObjRefList::PushBackObject(TKestraluneObject* object) {
  if (object) items_.emplace_back(object);
}

TKesObjRefList::iterator TKesObjRefList::InsertObject(iterator position, TKestraluneObject* object) {
  if (!object) return position;
  // The result points at the new element; the insertion may invalidate other iterators into the
  // list.
  return items_.insert(position, TKesObjRef(object));
}

TKesObjRefList::iterator TKesObjRefList::InsertHandle(iterator position, const TKesObjRef& handle, bool keepNull) {
  if (handle.IsNull() && !keepNull) return position;
  return items_.insert(position, handle);
}

void TKesObjRefList::SortByOrder() {
  // The comparison gets null pointers if the list was allowed to keep null handles. std::sort is
  // not stable, so elements that compare equal may change places.
  std::sort(items_.begin(), items_.end(), [](const TKesObjRef& a, const TKesObjRef& b) {
    return TKestraluneObject::CompareByOrder(a.Get(), b.Get());
  });
}

void TKesObjRefList::SortByName() {
  std::sort(items_.begin(), items_.end(), [](const TKesObjRef& a, const TKesObjRef& b) {
    return TKestraluneObject::CompareByName(a.Get(), b.Get());
  });
}
