#pragma once
// Field layouts: which fields a table has for the data version being loaded,
// and where each field's value slot lies (current block for fields of the
// program version, legacy block for fields only an older loaded version has).
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/text/tstring.h"
#include "objectmodel/field_value.h"

class TKestraluneObject;
class TXodFile;

// v lies in [from, to); -1 leaves either end open.
bool IsVersionInRange(int32_t version, int32_t from, int32_t to);

// Range modes of fields and layouts: which kind of file stores them.
enum TRangeMode : int32_t {
  kStoredInProjects = 0,
  kStoredInSavegames = 1,
  kStoredInBoth = 2,
};

constexpr int32_t kNoLinkTable = -2;

// The database's map from global field id to the layout and position that
// define it. Owned by the database; layouts fill it as fields are added.
class TFieldIdTable {
 public:
  struct Entry {
    int32_t groupId = -1;
    int32_t slot = -1;
    bool present = false;
  };

  explicit TFieldIdTable(int32_t size = 0) { Reset(size); }
  // A fresh table of `size` entries, none present.
  void Reset(int32_t size);
  int32_t Size() const { return static_cast<int32_t>(entries_.size()); }
  // Null for a field id outside the table.
  Entry* At(int32_t fieldId);
  const Entry* At(int32_t fieldId) const;

 private:
  std::vector<Entry> entries_;
};

struct TFieldDescriptor {
  int32_t fieldId = -1;
  int32_t linkTable = kNoLinkTable;
  int32_t kind = -1;
  int32_t projectFrom = -1;
  int32_t projectTo = -1;
  int32_t savegameFrom = -1;
  int32_t savegameTo = -1;
  int32_t mode = kStoredInProjects;
  int32_t slotOffset = 0;  // set by TTypeGroup::AddField
  uint8_t block = 0;       // 0 current, 1 legacy; set by AddField
  uint8_t stored = 0;      // the loaded version has the field; set by AddField

  static constexpr uint8_t kCurrentBlock = 0;
  static constexpr uint8_t kLegacyBlock = 1;

  // Project range only, mode 0, no savegame range.
  static TFieldDescriptor Construct(int32_t fieldId, int32_t kind, int32_t from, int32_t to);
  static TFieldDescriptor ConstructLink(int32_t fieldId, int32_t kind, int32_t linkTable, int32_t from, int32_t to);
  static TFieldDescriptor ConstructFull(int32_t fieldId, int32_t kind, int32_t mode, int32_t from, int32_t to,
                                        int32_t savegameFrom, int32_t savegameTo, int32_t linkTable);

  int32_t GetFieldId() const { return fieldId; }
  int32_t GetKind() const { return kind; }
  int32_t GetLinkTable() const { return linkTable; }
  int32_t GetSlotOffset() const { return slotOffset; }
  bool IsLegacy() const { return block == kLegacyBlock; }
  bool IsStored() const { return stored != 0; }

  bool IsForFileKind(bool savegame) const;
  // The range that decides presence: the project range (mode 0), the
  // savegame range (mode 1), or for mode 2 the later start and the later end
  // of the two, an open (-1) bound winning.
  void GetEffectiveRange(int32_t& start, int32_t& end) const;
};

// How the value blocks of one layout are made and ended, worked out once per
// layout instead of once per object: the initial bytes of the plain slots
// (bools, ints, floats, points, rects...) are copied from `image` in one go,
// and only the slots listed in `constructed`/`destroyed` go through
// InitValue/DestroyValue one by one.
struct TBlockPlan {
  struct Slot {
    int32_t offset;
    int32_t kind;
  };
  int32_t size = 0;
  std::vector<unsigned char> image;
  std::vector<Slot> slots;        // every slot of the block, by offset
  std::vector<Slot> constructed;  // values that need their constructor
  std::vector<Slot> destroyed;    // values that need DestroyValue

  // `block` is raw memory of `size` bytes.
  void Construct(unsigned char* block) const;
  void Destroy(unsigned char* block, TLinkRecordSink* links) const;
  // Whether the block has a slot of this kind at this offset.
  bool Holds(int32_t offset, int32_t kind) const;
  bool SameAs(const TBlockPlan& other) const;
};

using TObjectCallback = void (*)(TKestraluneObject* object);
using TObjectTextCallback = TString (*)(TKestraluneObject* object);

// While on, the readers and writers of the XML project form permute each
// layout's field order (see PermuteFieldOrder). Off unless set.
void SetFieldOrderPermutation(bool on);
bool IsFieldOrderPermutationOn();

class TTypeGroup {
 public:
  TTypeGroup() = default;

  void Construct(TFieldIdTable* owner, int32_t elementNameId, int32_t groupId, int32_t mode, int32_t projectFrom,
                 int32_t projectTo, int32_t savegameFrom, int32_t savegameTo);
  // Mode 2 without a savegame range.
  void ConstructShort(TFieldIdTable* owner, int32_t elementNameId, int32_t groupId, int32_t projectFrom,
                      int32_t projectTo);

  // Drops all fields and starts a layout for these versions.
  void Reset(int32_t loadedVersion, int32_t programVersion);
  // Keeps the field when the loaded or the program version has it and places
  // its slot; returns false when the field is dropped (neither version has
  // it, or its id lies outside the field-id table).
  bool AddField(const TFieldDescriptor& descriptor);

  // Null when the id is outside the field-id table, not present, or defined
  // by another layout.
  const TFieldDescriptor* FindField(int32_t fieldId) const;
  // A default descriptor (id -1, kind -1) after a warning when there is none.
  const TFieldDescriptor& FindFieldOrDefault(int32_t fieldId) const;
  // -1 when there is no such field; `warn` logs the warning for that case.
  int32_t GetFieldKind(int32_t fieldId, bool warn) const;
  // kNoLinkTable when the layout has no such field.
  int32_t GetLinkTable(int32_t fieldId) const;

  const std::vector<TFieldDescriptor>& Fields() const { return descriptors_; }
  // Filled by CollectStoredFields; valid until the layout changes.
  const std::vector<const TFieldDescriptor*>& StoredFields() const { return stored_; }

  TFieldIdTable* GetOwner() const { return owner_; }
  int32_t GetElementNameId() const { return elementNameId_; }
  int32_t GetGroupId() const { return groupId_; }
  int32_t GetRangeMode() const { return mode_; }
  int32_t GetProjectFrom() const { return projectFrom_; }
  int32_t GetProjectTo() const { return projectTo_; }
  int32_t GetSavegameFrom() const { return savegameFrom_; }
  int32_t GetSavegameTo() const { return savegameTo_; }
  int32_t GetCurrentBlockSize() const { return currentBlockSize_; }
  int32_t GetLegacyBlockSize() const { return legacyBlockSize_; }
  int32_t GetLoadedVersion() const { return loadedVersion_; }
  int32_t GetProgramVersion() const { return programVersion_; }
  bool IsPermuted() const { return permuted_; }

  bool IsForFileKind(bool savegame) const;
  // Whether a file of this kind and data version holds the table.
  bool AppliesToFile(bool savegame, int32_t dataVersion) const;
  // The same for an open project file or savegame, by its kind and version.
  bool AppliesToFile(const TXodFile& file) const;

  void CollectStoredFields(bool savegame, bool linksOnly, bool skipLegacy);

  void SetOnCreate(TObjectCallback fn) { onCreate_ = fn; }
  void SetStateDefaults(TObjectCallback fn) { stateDefaults_ = fn; }
  void SetToText(TObjectTextCallback fn) { toText_ = fn; }
  void RunOnCreate(TKestraluneObject* object) const;
  void RunStateDefaults(TKestraluneObject* object) const;
  bool ObjectToText(TKestraluneObject* object, TString& out) const;

  // A reproducible shuffle of the descriptor order from `seed` (the table's
  // XML name id); slot offsets stay. Runs once per layout rebuild.
  void PermuteFieldOrder(int32_t seed);

  // The plans of the current and the legacy block for the layout as it is
  // now, worked out on first use after a change. A block keeps the plan it
  // was built with: plans live as long as the layout, so a block built
  // before a later change is still ended by the plan that made it.
  const TBlockPlan* GetCurrentPlan() const {
    return currentPlan_ ? currentPlan_ : MakePlan(TFieldDescriptor::kCurrentBlock);
  }
  const TBlockPlan* GetLegacyPlan() const {
    return legacyPlan_ ? legacyPlan_ : MakePlan(TFieldDescriptor::kLegacyBlock);
  }
  // The current plan when it has been worked out since the last change, else null.
  const TBlockPlan* PeekCurrentPlan() const { return currentPlan_; }

 private:
  void WarnInvalidField(int32_t fieldId) const;
  const TBlockPlan* MakePlan(uint8_t block) const;
  void InvalidatePlans() {
    currentPlan_ = nullptr;
    legacyPlan_ = nullptr;
  }

  std::vector<TFieldDescriptor> descriptors_;
  std::vector<const TFieldDescriptor*> stored_;
  int32_t currentBlockSize_ = 0;
  int32_t legacyBlockSize_ = 0;
  int32_t loadedVersion_ = 0;
  int32_t programVersion_ = 0;
  int32_t groupId_ = -1;
  int32_t mode_ = kStoredInBoth;
  int32_t elementNameId_ = -1;
  int32_t projectFrom_ = -1;
  int32_t projectTo_ = -1;
  int32_t savegameFrom_ = -1;
  int32_t savegameTo_ = -1;
  TObjectCallback onCreate_ = nullptr;
  TObjectCallback stateDefaults_ = nullptr;
  TObjectTextCallback toText_ = nullptr;
  TFieldIdTable* owner_ = nullptr;
  bool permuted_ = false;
  mutable const TBlockPlan* currentPlan_ = nullptr;
  mutable const TBlockPlan* legacyPlan_ = nullptr;
  // Every plan handed out, distinct ones only; blocks point into it.
  mutable std::vector<std::unique_ptr<TBlockPlan>> plans_;
};
