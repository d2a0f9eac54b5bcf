#pragma once
// One game object: identity, place in the object tree, state flags and the
// data group with its name and field values. Objects belong to the tables of
// one database; everybody else holds them through TKesObjRef handles.
#include <cstdint>
#include <vector>

#include "foundation/text/compact_string.h"
#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"
#include "foundation/values/sprite.h"
#include "foundation/values/value_memory.h"
#include "objectmodel/field_value.h"
#include "objectmodel/object_id.h"

class TDataGroup;
class TKestralune;
class TKesObjRef;
class TKesObjRefList;
class TTypeGroup;
class TKestraluneObject;

// Field ids the object model itself treats specially.
constexpr int32_t kFieldIdValueInt = 328;
constexpr int32_t kFieldIdValueFloat = 805;
// A link list that keeps empty entries in place.
constexpr int32_t kFieldIdComponentLinks = 901;

// Receives the field changes of a data object. `related` is null for plain
// values and link lists; for a single link it is the object the link held
// before the change.
class TEventHandlerInterface {
 public:
  virtual void OnFieldChanged(int32_t fieldId, TKestraluneObject* related) = 0;

 protected:
  ~TEventHandlerInterface() = default;
};

class TKestraluneObject {
 public:
  static constexpr uint8_t kFlagAny = 1;
  static constexpr uint8_t kFlagDeleted = 4;

  // A table's object: creates its data group for the layout.
  TKestraluneObject(int32_t objectId, int32_t order, int32_t tableIndex, TKestralune* owner, const TTypeGroup* layout);
  // The same with the data group and its values in the object's own
  // allocation: one heap block per object instead of two.
  static TKestraluneObject* Create(int32_t objectId, int32_t order, int32_t tableIndex, TKestralune* owner,
                                   const TTypeGroup* layout);
  // Objects of Create and of new alike are freed by delete.
  static void* operator new(size_t size) { return ::operator new(size); }
  static void* operator new(size_t, void* memory) noexcept { return memory; }
  // Objects made by a load may live in value memory (foundation/value_memory.h).
  static void operator delete(void* memory) { valuememory::Free(memory); }
  // The empty object (flags 0) or the any-object (flags kFlagAny).
  explicit TKestraluneObject(TKestralune* owner, uint8_t flags = 0);
  TKestraluneObject(const TKestraluneObject&) = delete;
  TKestraluneObject& operator=(const TKestraluneObject&) = delete;
  virtual ~TKestraluneObject();

  // Usable: not deleted, an object id other than 24-bit -1, a data group.
  bool IsUsable() const { return (flags_ & kFlagDeleted) == 0 && dataGroup_ != nullptr && (id_.GetObjectId() != -1); }
  bool IsEmpty() const { return !IsUsable(); }
  bool IsDeleted() const { return (flags_ & kFlagDeleted) != 0; }
  bool IsFlagged() const { return (flags_ & kFlagAny) != 0; }

  const TObjectId& GetId() const { return id_; }
  const TObjectId& GetParentId() const { return parentId_; }
  void SetParentId(const TObjectId& id) { parentId_ = id; }
  int32_t GetOrder() const { return order_; }
  void SetOrder(int32_t order);
  int32_t GetParentField() const { return parentField_; }
  void SetParentFieldId(int32_t fieldId) { parentField_ = static_cast<int16_t>(fieldId); }
  // The database, or null once the database is gone.
  TKestralune* GetOwner() const { return owner_; }
  TDataGroup* GetDataGroup() const { return dataGroup_; }
  int32_t GetScriptRef() const { return scriptRef_; }
  void SetScriptRef(int32_t ref) { scriptRef_ = ref; }
  int32_t GetRefCount() const { return refCount_; }

  // Identity packed into one int32: object id << 7 | table index & 0x7F.
  static int32_t PackIdentity(const TObjectId& id);
  static TObjectId UnpackIdentity(int32_t packed);
  static bool CompareByOrder(const TKestraluneObject* a, const TKestraluneObject* b);
  static bool CompareByName(const TKestraluneObject* a, const TKestraluneObject* b);

  // ---- typed field access; defaults when not usable --------------------
  bool GetBool(int32_t fieldId) const;
  int32_t GetInt(int32_t fieldId) const;
  float GetFloat(int32_t fieldId) const;
  TString GetStr(int32_t fieldId) const;
  TString GetPath(int32_t fieldId) const;
  const TCompactString& GetStringValue(int32_t fieldId) const;
  const TPoint& GetPoint(int32_t fieldId) const;
  const TRect& GetRect(int32_t fieldId) const;
  const TSprite& GetSprite(int32_t fieldId) const;
  int32_t GetRects(int32_t fieldId, TRectList& out) const;
  int32_t GetSprites(int32_t fieldId, TSpriteList& out) const;
  const TSprite* GetSpritesRef(int32_t fieldId, int32_t& count) const;
  int32_t GetPoints(int32_t fieldId, TPointList& out) const;
  bool IsPointListEmpty(int32_t fieldId) const;
  int32_t GetStrs(int32_t fieldId, TStringList& out) const;
  int32_t GetInts(int32_t fieldId, TIntList& out) const;
  int32_t GetPaths(int32_t fieldId, TStringList& out) const;
  const TCompactString* GetPathsRef(int32_t fieldId, int32_t& count) const;
  int32_t GetFloats(int32_t fieldId, TFloatList& out) const;
  int32_t GetTexts(int32_t fieldId, TTextList& out) const;
  const TLanguageText* GetTextsRef(int32_t fieldId, int32_t& count) const;
  int32_t GetBools(int32_t fieldId, TBoolList& out) const;

  bool SetBool(int32_t fieldId, bool value, TSetMode mode);
  bool SetInt(int32_t fieldId, int32_t value, TSetMode mode);
  bool SetFloat(int32_t fieldId, float value, TSetMode mode);
  bool SetStr(int32_t fieldId, const TString& value, TSetMode mode);
  bool SetStrValue(int32_t fieldId, const TCompactString& value, TSetMode mode);
  bool SetPath(int32_t fieldId, const TString& value, TSetMode mode);
  bool SetPoint(int32_t fieldId, const TPoint& value, TSetMode mode);
  bool SetRect(int32_t fieldId, const TRect& value, TSetMode mode);
  bool SetSprite(int32_t fieldId, const TSprite& value, TSetMode mode);
  bool SetRects(int32_t fieldId, const TRectList& value, TSetMode mode);
  bool SetSprites(int32_t fieldId, const TSpriteList& value, TSetMode mode);
  bool SetPoints(int32_t fieldId, const TPointList& value, TSetMode mode);
  bool SetStrs(int32_t fieldId, const TStringList& value, TSetMode mode);
  bool SetInts(int32_t fieldId, const TIntList& value, TSetMode mode);
  bool SetPaths(int32_t fieldId, const TStringList& value, TSetMode mode);
  bool SetFloats(int32_t fieldId, const TFloatList& value, TSetMode mode);
  bool SetTexts(int32_t fieldId, const TTextList& value, TSetMode mode);
  bool SetBools(int32_t fieldId, const TBoolList& value, TSetMode mode);
  // Any kind; link lists first drop the script host's cached tables.
  bool SetValue(int32_t fieldId, const void* value, int32_t kind, TSetMode mode);

  int32_t GetFieldKind(int32_t fieldId) const;
  int32_t GetLinkTable(int32_t fieldId) const;
  void* GetValuePtr(int32_t fieldId, int32_t kind) const;
  const TTypeGroup* GetTypeGroup() const;
  int32_t GetListCount(int32_t fieldId) const;
  int32_t GetMemorySize() const;
  int32_t GetRevision() const;
  void SetRevision(int32_t revision);
  void StampRevision();
  bool IsTemporary() const;
  void SetTemporary(bool on);

  // ---- links ------------------------------------------------------------
  // "[any]" gives the any-object, an empty link null.
  TKestraluneObject* GetLink(int32_t fieldId) const;
  const TLink& GetLinkValue(int32_t fieldId) const;
  bool GetLinks(int32_t fieldId, TKesObjRefList& list, bool sort) const;
  bool GetLinksSorted(int32_t fieldId, TKesObjRefList& list) const;
  void GetLinkedObjects(TKesObjRefList& list) const;
  TKestraluneObject* FindLinkedByName(const TString& name, int32_t fieldId) const;
  TKestraluneObject* FindLinkedByNameNoCase(const TString& name, int32_t fieldId) const;
  int32_t GetMaxLinkedOrder(int32_t fieldId) const;
  int32_t GetLinkedMemorySize(int32_t fieldId) const;
  bool LinksTo(int32_t fieldId, const TKestraluneObject* other) const;
  bool FindLinksTo(const TKestraluneObject* target, std::vector<int32_t>& fields, std::vector<int32_t>& flags,
                   std::vector<int32_t>& parents) const;
  void GetReferrers(TKesObjRefList& list, std::vector<int32_t>& fields) const;
  bool RemoveLinkTo(int32_t fieldId, const TObjectId& target, bool notify);
  bool SetLinkValue(int32_t fieldId, const TObjectId& target, bool notify);
  bool ClearLink(int32_t fieldId, bool notify);
  bool SetLinkAny(int32_t fieldId, bool notify);
  bool SetLinks(int32_t fieldId, const TKesObjRefList& list, bool notify);

  // ---- parent and order -------------------------------------------------
  TKestraluneObject* GetParent() const;
  void SetParent(TKestraluneObject* parent, int32_t fieldId, bool notify);
  // Moves the object among its siblings; mode is a TMoveMode, anything else
  // moves nothing.
  enum TMoveMode : int32_t { kMoveEarlier = 0, kMoveLater = 1, kMoveToFirst = 2, kMoveToLast = 3 };
  bool Move(int32_t mode);

  // ---- names ------------------------------------------------------------
  const TCompactString& GetName() const;
  bool SetName(const TCompactString& name);
  bool SetName(const TString& name) { return SetName(TCompactString(name)); }
  const TString& GetDisplayText() const;
  TString GetQualifiedName(int32_t depth) const;
  static const TCompactString& GetDefaultObjectName();
  static void SetDefaultObjectName(const TCompactString& name);

  // ---- listeners --------------------------------------------------------
  void AddListener(TEventHandlerInterface* listener);
  void RemoveListener(TEventHandlerInterface* listener);
  void NotifyFieldChanged(int32_t fieldId, const TObjectId& related);

  // ---- lifetime ---------------------------------------------------------
  TKestraluneObject* Retain() {
    ++refCount_;
    return this;
  }
  void Release() {
    if (--refCount_ <= 0) delete this;
  }
  // What Kill does besides marking the object deleted and releasing the
  // caller's reference; flags combine with |.
  enum TKillFlags : uint32_t {
    kKillFromDatabase = 1,     // delete it from the database, with its children
    kKillUnlinkReferrers = 2,  // objects that link to it lose the link
    kKillNotify = 4,           // listeners hear of the removals
    kKillRelease = 8,          // the table gives up its reference
  };
  void Kill(uint32_t flags);
  void CopyValues(const TKestraluneObject* source, bool withName, const std::vector<int32_t>* filter);
  bool Equals(const TKestraluneObject* other) const;

 private:
  friend class TKestralune;
  friend class TTable;
  friend class TDataGroup;

  template <typename T>
  T* Slot(int32_t fieldId, int32_t kind) const;
  template <typename T>
  bool SetTyped(int32_t fieldId, const T& value, int32_t kind, TSetMode mode);
  TKestraluneObject(int32_t objectId, int32_t order, int32_t tableIndex, TKestralune* owner, const TTypeGroup* layout,
                    void* groupMemory);
  // Ends the data group, in place when it lives in this object's allocation.
  void EndDataGroup();
  void UnlinkReferrers(bool notify);
  // Called by the database when it goes away before the object: the object
  // is emptied like a killed one and forgets the database.
  void Orphan();

  TObjectId id_;
  TObjectId parentId_;
  int32_t order_ = -1;
  uint8_t flags_ = 0;
  TDataGroup* dataGroup_ = nullptr;
  TKestralune* owner_ = nullptr;
  int32_t refCount_ = 1;
  int16_t parentField_ = -1;
  bool groupInline_ = false;  // the data group follows the object in its allocation
  int32_t scriptRef_ = 0;
  // Every object of a database is on its list, so that the database can
  // tell the survivors when it is destroyed.
  TKestraluneObject* prevInOwner_ = nullptr;
  TKestraluneObject* nextInOwner_ = nullptr;
};
