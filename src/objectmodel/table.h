#pragma once
// One table of game objects: objects in object-id order with an id index,
// id allocation, a by-name index built on first use, creation and removal,
// sibling moves and the run-time "active" objects of savegames.
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "foundation/text/compact_string.h"
#include "foundation/text/tstring.h"
#include "objectmodel/merge_state.h"
#include "objectmodel/object_id.h"

class TKestralune;
class TKestraluneObject;
class TKesObjRef;
class TKesObjRefList;
class TProjectFileWriter;
class TTypeGroup;
struct TMergeState;

// Object id to object. Open addressing over a power of two of slots (at
// least 64), kept at most half full, so a look-up is one or two probes
// however many objects the table holds. It holds the object itself rather
// than its array position: a look-up then touches one slot only, and
// inserting or removing in the middle of the array changes no entry.
// Ids come mostly dense and ascending, so four consecutive ids share one
// cache line of slots (the id's low two bits pick the slot there) and only
// the id's upper bits are hashed to place that group: a load then touches a
// new line every fourth object instead of every one, while runs of occupied
// slots stay four long however dense the ids are.
class TObjectIdIndex {
 public:
  TObjectIdIndex();
  // Null when absent.
  TKestraluneObject* Find(int32_t objectId) const {
    for (uint32_t i = Bucket(objectId);; i = (i + 1) & mask_) {
      const Entry& e = slots_[i];
      if (!e.object || e.id == objectId) return e.object;
    }
  }
  void Insert(int32_t objectId, TKestraluneObject* object);
  // Room for `count` entries in all without growing on the way.
  void Reserve(int32_t count);
  void Erase(int32_t objectId);
  void Clear();
  int32_t Size() const { return count_; }

 private:
  struct Entry {
    TKestraluneObject* object;  // null marks a free slot
    int32_t id;
  };
  // Slot groups start on cache lines.
  template <typename T>
  struct LineAligned {
    using value_type = T;
    static constexpr std::align_val_t kAlign{64};
    LineAligned() = default;
    template <typename U>
    LineAligned(const LineAligned<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlign)); }
    void deallocate(T* p, size_t) { ::operator delete(p, kAlign); }
    template <typename U>
    bool operator==(const LineAligned<U>&) const {
      return true;
    }
  };
  using Slots = std::vector<Entry, LineAligned<Entry>>;

  uint32_t Bucket(int32_t objectId) const {
    const uint32_t id = static_cast<uint32_t>(objectId);
    return (((id >> 2) * 0x9E3779B1u) >> shift_ << 2) | (id & 3u);
  }
  void Grow();
  void Rehash(int32_t doublings);

  Slots slots_;
  uint32_t mask_ = 0;
  uint32_t shift_ = 0;
  int32_t count_ = 0;
};

class TTable {
 public:
  // What a table holds of its objects, for a load that moves the current
  // contents aside and puts them back when it fails.
  struct TContents {
    TObjectIdIndex idIndex;
    std::vector<TKestraluneObject*> objects;
    std::vector<TKestraluneObject*> byName;
    std::vector<TKestraluneObject*> pendingNames;
    bool byNameBuilt = false;
    int32_t versionedId = -1;
    int32_t snapshotCount = -1;
    int32_t nextId = 0;
  };
  // Ids are 24-bit; the last one a table hands out.
  static constexpr int32_t kMaxObjectId = 8388607;

  TTable(TKestralune* owner, int32_t descriptionId, int32_t tableIndex, const TString& name, int32_t instance,
         TTypeGroup* layout, int32_t activeObjectFieldId, bool flag);
  TTable(const TTable&) = delete;
  TTable& operator=(const TTable&) = delete;
  ~TTable();

  // ---- creation and removal -----------------------------------------------
  // Null once the table has handed out every id. A child in a link list is
  // ordered after the list's last by default; a caller that adds many
  // children in a row passes the order on instead of a scan per child.
  static constexpr int32_t kOrderAfterLinked = INT32_MIN;
  TKestraluneObject* CreateObject(TKestraluneObject* parent, int32_t parentFieldId, bool runOnCreate, bool notify,
                                  int32_t order = kOrderAfterLinked);
  TKestraluneObject* CreateObjectForLoad(int32_t objectId);
  // Room for `count` more objects; the count must be bounded by the
  // document that promises them.
  void ReserveForLoad(int32_t count);
  void BumpNextId(int32_t objectId);
  TKestraluneObject* InsertObjectWithId(int32_t objectId, int32_t order);
  TKestraluneObject* DuplicateObject(TKestraluneObject* source, const TObjectId& newParentId, int32_t newParentField);
  void RemoveObject(TKestraluneObject* object, bool release);
  void Clear();
  // Exchanges the table's objects and id state with `contents`; an empty
  // TContents leaves the table as Clear does, without killing anything.
  void SwapContents(TContents& contents);
  // Kills the objects held in `contents` and empties it; the database's
  // clearing flag must be set, so link records are not touched.
  static void KillContents(TContents& contents);
  TKestraluneObject* CreateActiveObject(const TObjectId& savedObjectId);
  TKestraluneObject* GetActiveObject(const TObjectId& savedObjectId) const;

  // ---- look-up ----------------------------------------------------------
  TKestraluneObject* FindObjectById(int32_t objectId) const {
    if (TKestraluneObject* object = idIndex_.Find(objectId)) return object;
    return SearchById(objectId);
  }
  bool FindObject(int32_t objectId, TKesObjRef& handle, bool quiet) const;
  bool GetObjectAt(int32_t position, TKesObjRef& out) const;
  TKestraluneObject* ObjectAt(int32_t position) const;
  int32_t GetObjectCount() const { return static_cast<int32_t>(objects_.size()); }
  bool FindObjectByName(const TString& name, TKesObjRef& handle);
  bool FindObjectByName(const TCompactString& name, TKesObjRef& handle);
  bool GetNameIndexPosition(const TCompactString& name, int32_t objectId, int32_t& position) const;
  void UpdateNameIndex(TKestraluneObject* object, int32_t oldPosition);
  void GetObjects(TKesObjRefList& list, bool sortByOrder) const;

  int32_t GetTableIndex() const { return tableIndex_; }
  TKestralune* GetDatabase() const { return owner_; }
  int32_t GetDescriptionId() const { return descriptionId_; }
  const TString& GetName() const { return name_; }
  TTypeGroup* GetTypeGroup() const { return layout_.get(); }
  int32_t GetVersionedId() const { return versionedId_; }
  void SetVersionedId(int32_t id) { versionedId_ = id; }
  void RecordVersionedId() { versionedId_ = nextId_ - 1; }
  int32_t GetNextId() const { return nextId_; }
  int32_t GetActiveObjectFieldId() const { return activeObjectFieldId_; }
  bool IsSavegameOnly() const;

  // ---- order among siblings -------------------------------------------------
  bool MoveEarlier(TKestraluneObject* object);
  bool MoveLater(TKestraluneObject* object);
  bool MoveToFirst(TKestraluneObject* object);
  bool MoveToLast(TKestraluneObject* object);

  // ---- whole-table operations -----------------------------------------------
  // The table element with its objects (temporary ones left out), when the
  // layout applies to a file of this kind and data version; the caller has
  // collected the layout's stored fields.
  bool WriteTable(TProjectFileWriter& writer, bool savegame, int32_t dataVersion) const;
  void SnapshotCount() { snapshotCount_ = GetObjectCount(); }
  void FixUpAddedObjects(bool notify);
  void RebuildLegacyBlocks();
  void DropLegacyBlocks();
  void ClearIfSavegameOnly();
  void ValidateParentLinks() const;

  // ---- versioned merge ----------------------------------------------------
  // Old objects have ids up to the versioned id; changed ones a revision not
  // below the threshold revision of the database named for each operation.
  // Old objects changed by this database's revision, in id order.
  void CollectChangedObjects(TKesObjRefList& list) const;
  // Old objects of `first` (by `second`'s versioned id) changed by the
  // revision of `second`'s database whose counterpart there is changed too.
  static int32_t CountConflicts(const TTable& first, const TTable& second);
  // Old objects of `other` (by this versioned id) that this table lacks.
  void CollectDeletedObjects(const TTable& other, TKesObjRefList& list) const;
  // New objects whose parent is the game object or an old object.
  void CollectNewObjects(TKesObjRefList& list) const;
  // Duplicates the other table's new objects into this database.
  void MergeNewObjects(const TTable& other);
  // Takes over the objects changed only on the other side, from the position
  // after state.Position; stops with true at the first object changed on
  // both sides whose fields differ (the state then names it).
  bool MergeFrom(const TTable& other, TMergeState& state);
  // Puts `object` and its siblings back in the other side's order.
  void MergeFixOrder(TKestraluneObject* object, const TKestralune& other, const TMergeIdMap& newToOld,
                     const TMergeIdMap& oldToNew, TMergeNoted& noted);
  // The objects MergeFrom visited (null where this side lacks one); empties
  // the list.
  std::vector<TKesObjRef> TakeMergeList();

 private:
  static int32_t IdOf(const TKestraluneObject* object);
  TKestraluneObject* SearchById(int32_t objectId) const;
  // Binary search: first position whose id is not below `objectId`.
  size_t LowerBound(int32_t objectId) const;
  void Append(TKestraluneObject* object);
  void RebuildIdIndex();
  void MergePendingNames();
  size_t NameLowerBound(const TCompactString& name) const;
  // The object's siblings sorted by order and its position among them.
  bool Siblings(TKestraluneObject* object, std::vector<TKestraluneObject*>& siblings, size_t& at,
                TKesObjRefList& holder) const;
  void LogXmlName(const char16_t* format) const;

  TObjectIdIndex idIndex_;
  int32_t tableIndex_;
  int32_t descriptionId_;
  TString name_;
  std::unique_ptr<TTypeGroup> layout_;
  std::vector<TKestraluneObject*> objects_;
  std::vector<TKestraluneObject*> byName_;
  std::vector<TKestraluneObject*> pendingNames_;
  bool byNameBuilt_ = false;
  int32_t activeObjectFieldId_;
  int32_t versionedId_ = -1;
  int32_t snapshotCount_ = -1;
  int32_t nextId_ = 0;
  std::vector<TKesObjRef> mergeList_;
  TKestralune* owner_;
};
