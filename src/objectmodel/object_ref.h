/*
 * Keeps a game object alive while a handle points to it, and lets callers use the object without
 * testing for null first. Copying a handle takes another reference, moving one hands the reference
 * over, and Release gives it back. The forwarding methods test the pointer and pass the call
 * straight to the object; on a null handle setters do nothing and getters return a fixed fallback.
 * The list stores such handles by value, so listed objects stay alive until their element is
 * removed or overwritten.
 */
#pragma once
// TKesObjRef: the one-pointer, reference-counted handle to a game object
// with the object's operations in null-safe form; runtime classes derive
// from it. TKesObjRefList: a vector of handles.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "objectmodel/kes_object.h"
#include "objectmodel/type_group.h"

// A non-null pointer stands for exactly one reference owned by this handle, and each method that
// changes the pointer must keep that balance. Const applies to the handle only: a const handle
// still gives out a pointer through which the object can be changed. The destructor is not
// virtual, so derived handles must not be deleted through a pointer to this class.
class TKesObjRef {
 public:
  TKesObjRef() = default;
  TKesObjRef(const TKesObjRef& other) : object_(other.object_) {
    if (object_) object_->Retain();
  }
  // Takes the reference over without touching the count and leaves the source null. Being
  // noexcept, it lets std::vector move handles when it grows instead of copying them, which would
  // retain and release each object.
  TKesObjRef(TKesObjRef&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  // Retains the object; null makes the null handle.
  explicit TKesObjRef(TKestraluneObject* object) : object_(object) {
    if (object_) object_->Retain();
  }
  ~TKesObjRef() { Release(); }

  TKesObjRef& operator=(const TKesObjRef& other) {
    Assign(other);
    return *this;
  }
  TKesObjRef& operator=(TKesObjRef&& other) noexcept {
    // Without this test a self-move would release the object and leave the handle null.
    if (this != &other) {
      Release();
      object_ = other.object_;
      other.object_ = nullptr;
    }
    return *this;
  }

  // The member is nulled before the object's own Release runs, because that may destroy the object
  // and reach code that uses this handle again. It also makes a second call do nothing.
  void Release() noexcept {
    TKestraluneObject* object = object_;
    object_ = nullptr;
    if (object) object->Release();
  }
  void Clear() { Release(); }
  void Assign(const TKesObjRef& other) { AssignObject(other.object_); }
  // Retains the new object before releasing the old one, since the old object may be what keeps
  // the new one alive. Assigning the object already held returns early and leaves the count alone.
  void AssignObject(TKestraluneObject* object) {
    if (object == object_) return;
    if (object) object->Retain();
    Release();
    object_ = object;
  }

  // Lends the pointer without a reference; it must not be used after the last handle to the object
  // is gone.
  TKestraluneObject* Get() const { return object_; }
  // Not guarded, unlike the forwarding methods: the handle must not be null here.
  TKestraluneObject* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  bool IsNull() const { return object_ == nullptr; }
  // The caller owns the extra reference and has to release it. Passing the result to the pointer
  // constructor or AssignObject adds another one and does not take this one over.
  TKestraluneObject* GetRetained() const { return object_ ? object_->Retain() : nullptr; }
  // Kills the object with the database step, releasing this handle's
  // reference, and nulls the handle.
  void DeleteObject();

  bool Equals(const TKesObjRef& other) const;
  bool EqualsObject(const TKestraluneObject* object) const;

  // ---- forwarding operations; null-handle results in comments ----------
  bool IsEmpty() const { return !object_ || object_->IsEmpty(); }
  bool IsFlagged() const { return object_ && object_->IsFlagged(); }
  const TObjectId& GetId() const;
  // Null for a null handle, so the result needs its own test before use.
  TKestralune* GetOwner() const { return object_ ? object_->GetOwner() : nullptr; }
  int32_t GetOrder() const { return object_ ? object_->GetOrder() : -1; }
  int32_t GetParentField() const { return object_ ? object_->GetParentField() : -1; }

  bool GetBool(int32_t f) const { return object_ && object_->GetBool(f); }
  // -1 is also a possible field value, so it does not prove that the handle is null; test IsNull
  // where the difference matters.
  int32_t GetInt(int32_t f) const { return object_ ? object_->GetInt(f) : -1; }
  float GetFloat(int32_t f) const { return object_ ? object_->GetFloat(f) : 0.0f; }
  TString GetStr(int32_t f) const { return object_ ? object_->GetStr(f) : TString(); }
  TString GetPath(int32_t f) const { return object_ ? object_->GetPath(f) : TString(); }
  // This getter and the next three return references. On a null handle they refer to shared
  // constants; otherwise use them before the handle is changed, since the object behind them may
  // go away with it.
  const TCompactString& GetStringValue(int32_t f) const;
  const TPoint& GetPoint(int32_t f) const;
  const TRect& GetRect(int32_t f) const;
  const TSprite& GetSprite(int32_t f) const;
  // On a null handle the list getters return 0 and do not touch `out`, so a reused list keeps its
  // earlier contents. Go by the returned count, or clear the list first.
  int32_t GetRects(int32_t f, TRectList& out) const { return object_ ? object_->GetRects(f, out) : 0; }
  int32_t GetSprites(int32_t f, TSpriteList& out) const { return object_ ? object_->GetSprites(f, out) : 0; }
  int32_t GetPoints(int32_t f, TPointList& out) const { return object_ ? object_->GetPoints(f, out) : 0; }
  int32_t GetStrs(int32_t f, TStringList& out) const { return object_ ? object_->GetStrs(f, out) : 0; }
  int32_t GetInts(int32_t f, TIntList& out) const { return object_ ? object_->GetInts(f, out) : 0; }
  int32_t GetPaths(int32_t f, TStringList& out) const { return object_ ? object_->GetPaths(f, out) : 0; }
  // Here `count` is set to 0 on a null handle, unlike the output lists of the getters above. The
  // array is lent, so the caller must not free it.
  const TCompactString* GetPathsRef(int32_t f, int32_t& count) const;
  int32_t GetFloats(int32_t f, TFloatList& out) const { return object_ ? object_->GetFloats(f, out) : 0; }
  int32_t GetTexts(int32_t f, TTextList& out) const { return object_ ? object_->GetTexts(f, out) : 0; }
  const TLanguageText* GetTextsRef(int32_t f, int32_t& count) const;
  int32_t GetBools(int32_t f, TBoolList& out) const { return object_ ? object_->GetBools(f, out) : 0; }

  // On a null handle the setters return false and change nothing; otherwise the result is the
  // object's own. False alone therefore does not tell a missing object from a refused value.
  bool SetBool(int32_t f, bool v, TSetMode mode) { return object_ && object_->SetBool(f, v, mode); }
  bool SetInt(int32_t f, int32_t v, TSetMode mode) { return object_ && object_->SetInt(f, v, mode); }
  bool SetFloat(int32_t f, float v, TSetMode mode) { return object_ && object_->SetFloat(f, v, mode); }
  bool SetStr(int32_t f, const TString& v, TSetMode mode) { return object_ && object_->SetStr(f, v, mode); }
  bool SetStrValue(int32_t f, const TCompactString& v, TSetMode mode) {
    return object_ && object_->SetStrValue(f, v, mode);
  }
  bool SetPath(int32_t f, const TString& v, TSetMode mode) { return object_ && object_->SetPath(f, v, mode); }
  bool SetPoint(int32_t f, const TPoint& v, TSetMode mode) { return object_ && object_->SetPoint(f, v, mode); }
  bool SetRect(int32_t f, const TRect& v, TSetMode mode) { return object_ && object_->SetRect(f, v, mode); }
  bool SetSprite(int32_t f, const TSprite& v, TSetMode mode) { return object_ && object_->SetSprite(f, v, mode); }
  bool SetRects(int32_t f, const TRectList& v, TSetMode mode) { return object_ && object_->SetRects(f, v, mode); }
  bool SetSprites(int32_t f, const TSpriteList& v, TSetMode mode) { return object_ && object_->SetSprites(f, v, mode); }
  bool SetPoints(int32_t f, const TPointList& v, TSetMode mode) { return object_ && object_->SetPoints(f, v, mode); }
  bool SetStrs(int32_t f, const TStringList& v, TSetMode mode) { return object_ && object_->SetStrs(f, v, mode); }
  bool SetInts(int32_t f, const TIntList& v, TSetMode mode) { return object_ && object_->SetInts(f, v, mode); }
  bool SetPaths(int32_t f, const TStringList& v, TSetMode mode) { return object_ && object_->SetPaths(f, v, mode); }
  bool SetFloats(int32_t f, const TFloatList& v, TSetMode mode) { return object_ && object_->SetFloats(f, v, mode); }
  bool SetTexts(int32_t f, const TTextList& v, TSetMode mode) { return object_ && object_->SetTexts(f, v, mode); }
  bool SetBools(int32_t f, const TBoolList& v, TSetMode mode) { return object_ && object_->SetBools(f, v, mode); }

  int32_t GetFieldKind(int32_t f) const { return object_ ? object_->GetFieldKind(f) : -1; }
  int32_t GetLinkTable(int32_t f) const { return object_ ? object_->GetLinkTable(f) : kNoLinkTable; }
  int32_t GetListCount(int32_t f) const { return object_ ? object_->GetListCount(f) : 0; }
  int32_t GetMemorySize() const { return object_ ? object_->GetMemorySize() : 0; }
  int32_t GetRevision() const { return object_ ? object_->GetRevision() : -1; }
  void SetRevision(int32_t r) {
    if (object_) object_->SetRevision(r);
  }
  void StampRevision() {
    if (object_) object_->StampRevision();
  }
  void SetTemporary(bool on) {
    if (object_) object_->SetTemporary(on);
  }
  bool IsTemporary() const { return object_ && object_->IsTemporary(); }

  // Links.
  TKesObjRef GetLink(int32_t f) const { return TKesObjRef(object_ ? object_->GetLink(f) : nullptr); }
  // Differs from GetLink on a null handle: GetLink gives a null handle, this gives a link whose
  // IsAny is true.
  const TLink& GetLinkValue(int32_t f) const;
  // The list type appears only by reference in this class, because it is defined further down and
  // itself holds handles by value. On a null handle the list is left as it was.
  bool GetLinks(int32_t f, TKesObjRefList& list, bool sort) const {
    return object_ && object_->GetLinks(f, list, sort);
  }
  bool GetLinksSorted(int32_t f, TKesObjRefList& list) const { return object_ && object_->GetLinksSorted(f, list); }
  void GetLinkedObjects(TKesObjRefList& list) const {
    if (object_) object_->GetLinkedObjects(list);
  }
  bool FindLinkedByName(const TString& name, int32_t f, TKesObjRef& out) const;
  bool FindLinkedByNameNoCase(const TString& name, int32_t f, TKesObjRef& out) const;
  int32_t GetMaxLinkedOrder(int32_t f) const { return object_ ? object_->GetMaxLinkedOrder(f) : 0; }
  // On a null handle the result is false and the three vectors keep their contents. The target
  // goes on as a bare pointer, null included.
  bool FindLinksTo(const TKesObjRef& target, std::vector<int32_t>& fields, std::vector<int32_t>& flags,
                   std::vector<int32_t>& parents) const {
    return object_ && object_->FindLinksTo(target.object_, fields, flags, parents);
  }
  void GetReferrers(TKesObjRefList& list, std::vector<int32_t>& fields) const {
    if (object_) object_->GetReferrers(list, fields);
  }
  bool RemoveLinkTo(int32_t f, const TObjectId& id, bool notify) {
    return object_ && object_->RemoveLinkTo(f, id, notify);
  }
  // Takes an identity, so the caller needs no handle to the target. SetLink ends in the same call
  // and passes (-1,-1) for a null target.
  bool SetLinkValue(int32_t f, const TObjectId& id, bool notify) {
    return object_ && object_->SetLinkValue(f, id, notify);
  }
  // The target's identity; the null handle empties the link.
  bool SetLink(int32_t f, const TKesObjRef& target, bool notify);
  bool ClearLink(int32_t f, bool notify) { return object_ && object_->ClearLink(f, notify); }
  bool SetLinkAny(int32_t f, bool notify) { return object_ && object_->SetLinkAny(f, notify); }
  bool SetLinks(int32_t f, const TKesObjRefList& list, bool notify) {
    return object_ && object_->SetLinks(f, list, notify);
  }

  // Parent, order and names.
  TKesObjRef GetParent() const { return TKesObjRef(object_ ? object_->GetParent() : nullptr); }
  // Returns nothing, so a call on a null handle goes unnoticed.
  void SetParentId(const TObjectId& id) {
    if (object_) object_->SetParentId(id);
  }
  bool Move(int32_t mode) { return object_ && object_->Move(mode); }
  const TCompactString& GetName() const;
  bool SetName(const TString& name) { return object_ && object_->SetName(name); }
  bool SetName(const TCompactString& name) { return object_ && object_->SetName(name); }
  TString GetQualifiedName(int32_t depth) const { return object_ ? object_->GetQualifiedName(depth) : TString(); }

  // Listeners.
  void AddListener(TEventHandlerInterface* l) {
    if (object_) object_->AddListener(l);
  }
  // Call this while the handle still points at the object the listener was added to. On a cleared
  // handle it does nothing, and the registration stays on the object.
  void RemoveListener(TEventHandlerInterface* l) {
    if (object_) object_->RemoveListener(l);
  }
  void NotifyFieldChanged(int32_t f, const TObjectId& id) {
    if (object_) object_->NotifyFieldChanged(f, id);
  }
  // Copies only when both handles are set, and gives no sign when it did not.
  void CopyValues(const TKesObjRef& source, bool withName, const std::vector<int32_t>* filter) {
    if (object_ && source.object_) object_->CopyValues(source.object_, withName, filter);
  }

  // The index of the handle's identity in `ids`, appended when new; -1 for
  // a null or unusable handle.
  static int32_t FindOrAddObjectId(const TKesObjRef& handle, std::vector<TObjectId>& ids);

 private:
  // The counted reference; null when the handle holds nothing.
  TKestraluneObject* object_ = nullptr;
};
// A data member or virtual function added to the handle would break this size.
static_assert(sizeof(TKesObjRef) == sizeof(void*));

// An ordered list in which each non-null element holds its own reference. Duplicates are not
// filtered. Null handles get in through AssignObjects or where the caller passes keepNull, so code
// walking the list must allow for them.
class TKesObjRefList {
 public:
  using iterator = std::vector<TKesObjRef>::iterator;
  using const_iterator = std::vector<TKesObjRef>::const_iterator;

  TKesObjRefList() = default;
  // Copying the list retains each listed object once more; moving it takes over the storage and
  // leaves those counts alone.
  TKesObjRefList(const TKesObjRefList&) = default;
  TKesObjRefList(TKesObjRefList&&) noexcept = default;
  TKesObjRefList& operator=(const TKesObjRefList&) = default;
  TKesObjRefList& operator=(TKesObjRefList&&) noexcept = default;

  // Releases every element and keeps the capacity.
  void Clear() { items_.clear(); }
  // The lower-case names match the standard containers; with begin and end they let the list serve
  // in range-based for loops and algorithms.
  void clear() { items_.clear(); }
  void AssignObjects(const std::vector<TKestraluneObject*>& objects);
  // Without keepNull a null handle is dropped silently, so the size may not grow.
  void PushBack(const TKesObjRef& handle, bool keepNull);
  void PushBackObject(TKestraluneObject* object);
  iterator InsertObject(iterator position, TKestraluneObject* object);
  iterator InsertHandle(iterator position, const TKesObjRef& handle, bool keepNull);
  // Releases the element's reference. Iterators from `position` onwards become invalid, so a loop
  // has to continue from the returned one.
  iterator Erase(iterator position) { return items_.erase(position); }
  void PopBack() {
    // Popping an empty std::vector is undefined, so an empty list is left alone.
    if (!items_.empty()) items_.pop_back();
  }
  // The index is not checked, and the pointer is lent without a reference of its own.
  TKestraluneObject* GetObject(size_t index) const { return items_[index].Get(); }
  // Throws std::out_of_range on a bad index, where operator[] does not check.
  const TKesObjRef& At(size_t index) const { return items_.at(index); }
  TKesObjRef& At(size_t index) { return items_.at(index); }
  // Read-only; elements are replaced through the non-const At or an iterator.
  const TKesObjRef& operator[](size_t index) const { return items_[index]; }

  size_t size() const { return items_.size(); }
  size_t Size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  bool Empty() const { return items_.empty(); }
  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  void Reserve(size_t n) { items_.reserve(n); }

  // Both sorts work in place: iterators stay valid but may refer to different objects afterwards.
  void SortByOrder();
  void SortByName();

 private:
  std::vector<TKesObjRef> items_;
};
