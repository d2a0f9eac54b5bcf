#pragma once
// Everything one game object stores: its name, the value slots of its
// table's layout, the listeners of field changes, a revision and flags.
// All field reads and writes by field id, and the rules of links (owning
// parent links against references kept in the database's link index), live
// here.
#include <cstdint>
#include <vector>

#include "foundation/text/compact_string.h"
#include "foundation/text/tstring.h"
#include "objectmodel/field_value.h"
#include "objectmodel/object_id.h"
#include "objectmodel/type_group.h"

class TEventHandlerInterface;
class TProjectFileWriter;
class TKestralune;
class TKestraluneObject;
class TKesObjRefList;

struct TFieldDifference {
  int32_t fieldId = -1;  // -1 for the name
  TString first;
  TString second;
};

class TDataGroup : private TLinkRecordSink, private TLinkNameResolver {
 public:
  static constexpr uint8_t kModified = 1;
  static constexpr uint8_t kTemporary = 2;
  static constexpr uint8_t kOrderMark = 4;

  // A group and its current block in one allocation; `delete` frees both.
  static TDataGroup* Create(const TTypeGroup* layout, TKestraluneObject* owner);
  // The same in memory the caller provides (AllocationSize bytes, aligned as
  // operator new aligns); the caller ends it with the destructor and frees it.
  static size_t AllocationSize(const TTypeGroup* layout);
  static TDataGroup* CreateAt(void* memory, const TTypeGroup* layout, TKestraluneObject* owner);
  static void operator delete(void* p) { ::operator delete(p); }
  TDataGroup(const TDataGroup&) = delete;
  TDataGroup& operator=(const TDataGroup&) = delete;
  ~TDataGroup() override;

  // ---- values -----------------------------------------------------------
  // The slot of a field of exactly this kind; null (after a warning) when
  // the layout lacks it, has another kind or the slot is missing.
  void* GetValue(int32_t fieldId, int32_t kind) const;
  // The slot of a descriptor, or null when its block is absent or was not
  // built with a slot of that kind there.
  void* GetSlot(const TFieldDescriptor& descriptor) const {
    const int32_t offset = descriptor.GetSlotOffset();
    const int32_t size = SlotSize(descriptor.GetKind());
    if (offset < 0 || size <= 0) return nullptr;
    if (descriptor.IsLegacy()) return CheckedSlot(legacy_, legacySize_, legacyPlan_, offset, descriptor.GetKind());
    if (!current_ || offset + size > currentSize_) return nullptr;
    // The layout changed since this block was built: only slots of the same
    // kind are handed out.
    if (currentPlan_ != layout_->PeekCurrentPlan()) return CurrentSlotAfterChange(offset, descriptor.GetKind());
    return current_ + offset;
  }
  bool SetValue(int32_t fieldId, const void* value, int32_t kind, TSetMode mode);
  bool SetName(const TCompactString& name);
  void ResetValues();

  // ---- links ------------------------------------------------------------
  bool AddLink(int32_t fieldId, const TObjectId& target, bool parentLink, bool notify);
  bool AddReferenceLink(int32_t fieldId, const TObjectId& target, bool notify) {
    return AddLink(fieldId, target, false, notify);
  }
  bool AddParentLink(int32_t fieldId, const TObjectId& target, bool notify) {
    return AddLink(fieldId, target, true, notify);
  }
  bool RemoveLink(int32_t fieldId, const TObjectId& target, bool notify, int32_t deleteMode);
  // Takes the child links to the targets out of a link list without deleting
  // the children; returns the targets taken, in list order.
  std::vector<TObjectId> DetachChildLinks(int32_t fieldId, const std::vector<TObjectId>& targets);
  void ClearLinkList(int32_t fieldId);
  bool GetLinksSorted(int32_t fieldId, TKesObjRefList& list) const;
  int32_t GetLinkCount(int32_t fieldId) const;
  void NotifyListeners(int32_t fieldId, const TObjectId& related);
  // Stores an "[any]" link in a link field; false for other kinds.
  bool SetLinkAny(int32_t fieldId, bool notify);

  void AddListener(TEventHandlerInterface* listener);
  void RemoveListener(TEventHandlerInterface* listener);
  const std::vector<TEventHandlerInterface*>& GetListeners() const { return listeners_; }

  // ---- copying and comparing ----------------------------------------------
  // Name and values of a group of the same layout; `fieldFilter`, when
  // given, lists the field ids to copy.
  void CopyFrom(const TDataGroup& source, bool copyParentLinks, const std::vector<int32_t>* fieldFilter);
  // Every value, links as they stand, the name, revision, flags and listeners
  // of a group of the same layout, without touching link records or the
  // modified marks: a snapshot that can be put back exactly.
  void CopyStateFrom(const TDataGroup& source);
  void RemapLinks();
  // Over the layout's stored-field list, which the caller has collected.
  void CollectDifferences(const TDataGroup& other, std::vector<TFieldDifference>& differences) const;

  // ---- project file ---------------------------------------------------------
  // The object element: name, id, order and revision, the scalar fields as
  // attributes and the others as child elements, over the layout's
  // stored-field list, which the caller has collected.
  bool WriteObject(TProjectFileWriter& writer) const;

  // ---- loading ----------------------------------------------------------
  void SetLoadedIdentity(int32_t objectId, int32_t order, int32_t revision, const TCompactString& name);
  // After the layout was rebuilt for another data version: a fresh legacy
  // block with initial values (the old one's values are destroyed).
  void RebuildLegacyBlock();
  void DropLegacyBlock();
  bool HasLegacyBlock() const { return legacy_ != nullptr; }

  // ---- state ------------------------------------------------------------
  const TCompactString& GetName() const { return name_; }
  const TTypeGroup* GetTypeGroup() const { return layout_; }
  TKestraluneObject* GetOwner() const { return owner_; }
  TObjectId GetOwnerId() const;
  int32_t GetRevision() const { return revision_; }
  void SetRevision(int32_t revision);
  bool IsModified() const { return (flags_ & kModified) != 0; }
  void SetModified(bool on) { SetFlag(kModified, on); }
  bool IsTemporary() const { return (flags_ & kTemporary) != 0; }
  void SetTemporary(bool on) { SetFlag(kTemporary, on); }
  bool HasOrderMark() const { return (flags_ & kOrderMark) != 0; }
  void SetOrderMark(bool on) { SetFlag(kOrderMark, on); }
  int32_t GetMemorySize() const;

 private:
  friend class TKestraluneObject;

  TDataGroup(const TTypeGroup* layout, TKestraluneObject* owner);
  // Only Create makes groups, with room for the block behind them.
  static void* operator new(size_t) = delete;
  void SetFlag(uint8_t bit, bool on) { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }
  TKestralune* Database() const;
  void MarkModified();
  void AddRecord(const TObjectId& target, int32_t fieldId);
  void RemoveRecord(const TObjectId& target, int32_t fieldId);
  void NotifyAll(int32_t fieldId, TKestraluneObject* related);
  void BuildLegacyBlock();
  void DestroyLegacyBlock();
  void* CurrentSlotAfterChange(int32_t offset, int32_t kind) const;
  static void* CheckedSlot(unsigned char* block, int32_t blockSize, const TBlockPlan* plan, int32_t offset,
                           int32_t kind);
  TObjectId Remapped(const TObjectId& target) const;

  // TLinkRecordSink: reference links inside destroyed values.
  void RemoveLinkRecord(const TObjectId& target, int32_t fieldId) override;
  // TLinkNameResolver: names of link targets for value texts.
  bool GetObjectName(const TObjectId& target, TString& name) const override;

  TCompactString name_;
  unsigned char* current_ = nullptr;
  unsigned char* legacy_ = nullptr;
  int32_t currentSize_ = 0;
  int32_t legacySize_ = 0;
  // The plans the blocks were built with; the layout may have changed since.
  const TBlockPlan* currentPlan_ = nullptr;
  const TBlockPlan* legacyPlan_ = nullptr;
  TKestraluneObject* owner_ = nullptr;
  std::vector<TEventHandlerInterface*> listeners_;
  const TTypeGroup* layout_ = nullptr;
  int32_t revision_ = -1;
  uint8_t flags_ = 0;
};
