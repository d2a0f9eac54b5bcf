/*
 * Works out the field layout of a table for two versions, that of the loaded data and that of the
 * program, and answers lookups against it. A layout is set up by Construct, given its versions by
 * Reset and then filled by AddField, which places each slot in a block and enters the field's
 * position in the field-id table of its owner. FindField goes through that table, so table and
 * descriptor array must agree on positions. Block plans are derived from the descriptors on
 * demand. Changing the descriptors drops the current plans and the stored-field pointers, while
 * older plans stay owned for blocks built with them.
 */
#include "objectmodel/type_group.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "foundation/io/file.h"
#include "foundation/log.h"
#include "objectmodel/field_value.h"
#include "objectmodel/xml_names.h"

namespace {

bool g_permuteFieldOrder = false;

// A mode other than the three known ones fits neither kind of file.
bool ModeIsForFileKind(int32_t mode, bool savegame) {
  return mode == kStoredInBoth || (mode == kStoredInSavegames && savegame) || (mode == kStoredInProjects && !savegame);
}

}  // namespace

// With from 10 and to 20, versions 10 to 19 pass and 20 does not. Equal bounds other than -1 make
// an empty range.
bool IsVersionInRange(int32_t version, int32_t from, int32_t to) {
  return (from == -1 || version >= from) && (to == -1 || version < to);
}

// One flag for the whole program. PermuteFieldOrder doesn't check it, so the decision lies with
// its callers.
void SetFieldOrderPermutation(bool on) { g_permuteFieldOrder = on; }
bool IsFieldOrderPermutationOn() { return g_permuteFieldOrder; }

// ---- field-id table ----------------------------------------------------------

void TFieldIdTable::Reset(int32_t size) { entries_.assign(static_cast<size_t>(size > 0 ? size : 0), Entry()); }

// The pointer leads into the vector, so don't keep it across a Reset of the table.
TFieldIdTable::Entry* TFieldIdTable::At(int32_t fieldId) {
  if (fieldId < 0 || fieldId >= Size()) return nullptr;
  return &entries_[static_cast<size_t>(fieldId)];
}

const TFieldIdTable::Entry* TFieldIdTable::At(int32_t fieldId) const {
  if (fieldId < 0 || fieldId >= Size()) return nullptr;
  return &entries_[static_cast<size_t>(fieldId)];
}

// ---- descriptors ---------------------------------------------------------------

TFieldDescriptor TFieldDescriptor::Construct(int32_t fieldId, int32_t kind, int32_t from, int32_t to) {
  return ConstructFull(fieldId, kind, kStoredInProjects, from, to, -1, -1, kNoLinkTable);
}

TFieldDescriptor TFieldDescriptor::ConstructLink(int32_t fieldId, int32_t kind, int32_t linkTable, int32_t from,
                                                 int32_t to) {
  return ConstructFull(fieldId, kind, kStoredInProjects, from, to, -1, -1, linkTable);
}

TFieldDescriptor TFieldDescriptor::ConstructFull(int32_t fieldId, int32_t kind, int32_t mode, int32_t from, int32_t to,
                                                 int32_t savegameFrom, int32_t savegameTo, int32_t linkTable) {
  TFieldDescriptor d;
  d.fieldId = fieldId;
  d.linkTable = linkTable;
  d.kind = kind;
  d.projectFrom = from;
  d.projectTo = to;
  d.savegameFrom = savegameFrom;
  d.savegameTo = savegameTo;
  d.mode = mode;
  return d;
}

bool TFieldDescriptor::IsForFileKind(bool savegame) const { return ModeIsForFileKind(mode, savegame); }

void TFieldDescriptor::GetEffectiveRange(int32_t& start, int32_t& end) const {
  switch (mode) {
    case kStoredInProjects:
      start = projectFrom;
      end = projectTo;
      return;
    case kStoredInSavegames:
      start = savegameFrom;
      end = savegameTo;
      return;
    default:
      // Project start 10 and savegame start 15 give 15; project end 20 with an open savegame end
      // gives -1, so the field never retires.
      start = (projectFrom == -1 || savegameFrom == -1) ? -1 : std::max(projectFrom, savegameFrom);
      end = (projectTo == -1 || savegameTo == -1) ? -1 : std::max(projectTo, savegameTo);
      return;
  }
}

// ---- layouts -------------------------------------------------------------------

void TTypeGroup::Construct(TFieldIdTable* owner, int32_t elementNameId, int32_t groupId, int32_t mode,
                           int32_t projectFrom, int32_t projectTo, int32_t savegameFrom, int32_t savegameTo) {
  // Blocks built with earlier plans may still be alive.
  std::vector<std::unique_ptr<TBlockPlan>> plans = std::move(plans_);
  *this = TTypeGroup();
  // Moving the owning pointers leaves the plans at their addresses. The assignment before it also
  // cleared the callbacks and the versions, so those have to be set after Construct.
  plans_ = std::move(plans);
  owner_ = owner;
  elementNameId_ = elementNameId;
  groupId_ = groupId;
  mode_ = mode;
  projectFrom_ = projectFrom;
  projectTo_ = projectTo;
  savegameFrom_ = savegameFrom;
  savegameTo_ = savegameTo;
}

void TTypeGroup::ConstructShort(TFieldIdTable* owner, int32_t elementNameId, int32_t groupId, int32_t projectFrom,
                                int32_t projectTo) {
  Construct(owner, elementNameId, groupId, kStoredInBoth, projectFrom, projectTo, -1, -1);
}

// Leaves the field-id table as it is, so entries of the former layout remain there until
// overwritten; FindField checks for them. Callbacks and version ranges are kept too.
void TTypeGroup::Reset(int32_t loadedVersion, int32_t programVersion) {
  descriptors_.clear();
  stored_.clear();
  loadedVersion_ = loadedVersion;
  programVersion_ = programVersion;
  currentBlockSize_ = 0;
  legacyBlockSize_ = 0;
  permuted_ = false;
  InvalidatePlans();
}

bool TTypeGroup::AddField(const TFieldDescriptor& descriptor) {
  int32_t start, end;
  descriptor.GetEffectiveRange(start, end);
  // For a field valid in [10, 20): loaded 15 with program 18 gives a stored current field, loaded
  // 8 with program 12 a current one that isn't stored, and loaded 15 with program 20 a legacy one.
  const bool inLoaded = IsVersionInRange(loadedVersion_, start, end);
  const bool inProgram = IsVersionInRange(programVersion_, start, end);
  if (!inLoaded && !inProgram) return false;
  TFieldIdTable::Entry* entry = owner_ ? owner_->At(descriptor.fieldId) : nullptr;
  if (!entry) return false;  // the field-id table has no room for this id

  TFieldDescriptor d = descriptor;
  const int32_t size = SlotSize(d.kind);
  if (end != -1 && programVersion_ >= end) {
    // Retired at or before the program version: only the older loaded data
    // still has it, kept for the upgrade to read.
    d.block = TFieldDescriptor::kLegacyBlock;
    // Since the program version lies past the end, the field can only have passed the check above
    // through the loaded version.
    d.stored = 1;
    d.slotOffset = legacyBlockSize_;
    legacyBlockSize_ += size;
  } else {
    d.block = TFieldDescriptor::kCurrentBlock;
    d.stored = inLoaded ? 1 : 0;
    // Slots are packed in the order of adding, each block counting for itself: after slots of 4
    // and 8 bytes in this block, the next one starts at 12.
    d.slotOffset = currentBlockSize_;
    currentBlockSize_ += size;
  }
  // If another layout already held this id, the entry now belongs to this one, and FindField on
  // the other returns null for it.
  entry->groupId = groupId_;
  entry->slot = static_cast<int32_t>(descriptors_.size());
  entry->present = true;
  descriptors_.push_back(d);
  stored_.clear();  // its pointers may have moved with the array
  InvalidatePlans();
  return true;
}

const TFieldDescriptor* TTypeGroup::FindField(int32_t fieldId) const {
  const TFieldIdTable::Entry* entry = owner_ ? owner_->At(fieldId) : nullptr;
  if (!entry || !entry->present || entry->groupId != groupId_) return nullptr;
  // An entry left from an earlier layout of this group may point past the
  // current one, or at another field.
  if (entry->slot < 0 || entry->slot >= static_cast<int32_t>(descriptors_.size())) return nullptr;
  const TFieldDescriptor& d = descriptors_[static_cast<size_t>(entry->slot)];
  return d.fieldId == fieldId ? &d : nullptr;
}

void TTypeGroup::WarnInvalidField(int32_t fieldId) const {
  KES_LOG(kLogWarning, u"Tried to access invalid field. Field %s (id: %d) does not exist in table %s (id: %d).",
          GetXMLNameWide(fieldId), fieldId, GetXMLNameWide(elementNameId_), elementNameId_);
}

const TFieldDescriptor& TTypeGroup::FindFieldOrDefault(int32_t fieldId) const {
  static const TFieldDescriptor kDefault = [] {
    // The range [0, 0) holds no version, and the id -1 matches no entry of a field-id table. The
    // one instance is shared by all layouts and returned by reference.
    TFieldDescriptor d = TFieldDescriptor::Construct(-1, -1, 0, 0);
    return d;
  }();
  if (const TFieldDescriptor* d = FindField(fieldId)) return *d;
  WarnInvalidField(fieldId);
  return kDefault;
}

int32_t TTypeGroup::GetFieldKind(int32_t fieldId, bool warn) const {
  if (const TFieldDescriptor* d = FindField(fieldId)) return d->kind;
  if (warn) WarnInvalidField(fieldId);
  return -1;
}

// Searches the descriptors directly, so it still answers when another layout has taken over the
// id's entry, and it logs nothing for an unknown field.
int32_t TTypeGroup::GetLinkTable(int32_t fieldId) const {
  for (const TFieldDescriptor& d : descriptors_)
    if (d.fieldId == fieldId) return d.linkTable;
  return kNoLinkTable;
}

bool TTypeGroup::IsForFileKind(bool savegame) const { return ModeIsForFileKind(mode_, savegame); }

// The version is held against the range for the file's own kind only. A layout from ConstructShort
// has an open savegame range and so applies to savegames of any version.
bool TTypeGroup::AppliesToFile(bool savegame, int32_t dataVersion) const {
  if (!IsForFileKind(savegame)) return false;
  return savegame ? IsVersionInRange(dataVersion, savegameFrom_, savegameTo_)
                  : IsVersionInRange(dataVersion, projectFrom_, projectTo_);
}

bool TTypeGroup::AppliesToFile(const TXodFile& file) const {
  const bool savegame = file.IsSavegame();
  if (!IsForFileKind(savegame)) return false;
  return savegame ? file.IsVersionInRange(savegameFrom_, savegameTo_) : file.IsVersionInRange(projectFrom_, projectTo_);
}

// Replaces the previous selection. The result points into the descriptor array, so it must be
// collected again after AddField, Reset or a permutation.
void TTypeGroup::CollectStoredFields(bool savegame, bool linksOnly, bool skipLegacy) {
  stored_.clear();
  if (!IsForFileKind(savegame)) return;
  for (const TFieldDescriptor& d : descriptors_) {
    if (linksOnly && d.kind != kFieldLink && d.kind != kFieldLinkList) continue;
    if (!d.IsForFileKind(savegame) || !d.stored) continue;
    if (skipLegacy && d.block != TFieldDescriptor::kCurrentBlock) continue;
    stored_.push_back(&d);
  }
}

void TTypeGroup::RunOnCreate(TKestraluneObject* object) const {
  if (onCreate_) onCreate_(object);
}

void TTypeGroup::RunStateDefaults(TKestraluneObject* object) const {
  if (stateDefaults_) stateDefaults_(object);
}

// On false, `out` is left untouched.
bool TTypeGroup::ObjectToText(TKestraluneObject* object, TString& out) const {
  if (!toText_) return false;
  out = toText_(object);
  return true;
}

void TTypeGroup::PermuteFieldOrder(int32_t seed) {
  if (permuted_) return;
  const int64_t n = static_cast<int64_t>(descriptors_.size());
  // A single field has nothing to swap and would make the modulus below zero.
  if (n >= 2) {
    stored_.clear();  // the pointers would now name other descriptors
    for (int64_t i = 0; i < n; ++i) {
      // C++ % keeps the sign of the dividend, so a negative sum gives j <= 0
      // and no swap.
      const int64_t j = (static_cast<int64_t>(descriptors_[static_cast<size_t>(i)].fieldId) + seed) % (n - 1) + 1;
      if (i < j && j < n) {
        std::swap(descriptors_[static_cast<size_t>(i)], descriptors_[static_cast<size_t>(j)]);
        // The table entries have to follow both moved descriptors, or FindField would meet a
        // different id at the old position and return null. An entry held by another layout is
        // left alone.
        for (int64_t k : {i, j}) {
          const TFieldDescriptor& d = descriptors_[static_cast<size_t>(k)];
          TFieldIdTable::Entry* entry = owner_ ? owner_->At(d.fieldId) : nullptr;
          if (entry && entry->groupId == groupId_) entry->slot = static_cast<int32_t>(k);
        }
      }
    }
  }
  // Set even when nothing was swapped. A second pass would shuffle the shuffled order again, so
  // only Reset or Construct allows another.
  permuted_ = true;
  InvalidatePlans();  // offsets stay, but nothing is assumed about the order
}

// ---- block plans -----------------------------------------------------------------

void TBlockPlan::Construct(unsigned char* block) const {
  if (size <= 0) return;
  // The image covers the whole block, with zero bytes where constructed values go, so it has to be
  // copied before InitValue runs on those slots.
  std::memcpy(block, image.data(), static_cast<size_t>(size));
  for (const Slot& s : constructed) InitValue(s.kind, block + s.offset);
}

// Must be called on the plan that built the block, since another plan's offsets and kinds need not
// match what lies in it.
void TBlockPlan::Destroy(unsigned char* block, TLinkRecordSink* links) const {
  for (const Slot& s : destroyed) DestroyValue(s.kind, block + s.offset, links);
}

bool TBlockPlan::Holds(int32_t offset, int32_t kind) const {
  // The binary search relies on MakePlan's sorting by offset. An offset inside a slot doesn't
  // count: with slots at 0 and 8, asking for 4 finds 8 and gives false.
  auto it = std::lower_bound(slots.begin(), slots.end(), offset, [](const Slot& s, int32_t o) { return s.offset < o; });
  return it != slots.end() && it->offset == offset && it->kind == kind;
}

// Field ids play no part, only offsets, kinds and initial bytes. A permutation, which keeps the
// offsets, therefore leads back to the same plan.
bool TBlockPlan::SameAs(const TBlockPlan& other) const {
  auto same = [](const std::vector<Slot>& a, const std::vector<Slot>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const Slot& x, const Slot& y) {
             return x.offset == y.offset && x.kind == y.kind;
           });
  };
  return size == other.size && image == other.image && same(slots, other.slots) &&
         same(constructed, other.constructed) && same(destroyed, other.destroyed);
}

const TBlockPlan* TTypeGroup::MakePlan(uint8_t block) const {
  auto plan = std::make_unique<TBlockPlan>();
  const int32_t size = block == TFieldDescriptor::kCurrentBlock ? currentBlockSize_ : legacyBlockSize_;
  plan->size = size > 0 ? size : 0;
  plan->image.assign(static_cast<size_t>(plan->size), 0);
  for (const TFieldDescriptor& d : descriptors_) {
    if (d.block != block) continue;
    const int32_t offset = d.slotOffset;
    const int32_t slotSize = SlotSize(d.kind);
    // Kinds without a size and slots that don't fit in the block are left out of the plan.
    if (offset < 0 || slotSize <= 0 || offset + slotSize > plan->size) continue;
    plan->slots.push_back({offset, d.kind});
  }
  // Descriptor order need not be offset order after a permutation, yet both Holds and the
  // slot-by-slot comparison in SameAs depend on it.
  std::sort(plan->slots.begin(), plan->slots.end(),
            [](const TBlockPlan::Slot& a, const TBlockPlan::Slot& b) { return a.offset < b.offset; });
  for (const TBlockPlan::Slot& s : plan->slots) {
    if (ValueIsPlain(s.kind)) {
      // A plain value is initialised once, here in the image, and reaches each block by the copy.
      // The others need their constructor run in the block itself.
      InitValue(s.kind, plan->image.data() + s.offset);
    } else {
      plan->constructed.push_back(s);
    }
    if (ValueNeedsDestroy(s.kind)) plan->destroyed.push_back(s);
  }
  const TBlockPlan* result = nullptr;
  // Reusing an equal plan keeps plans_ from growing with every rebuild of an unchanged layout.
  // When it does grow, only the owning pointers move, so plan addresses already handed out stay
  // valid.
  for (const std::unique_ptr<TBlockPlan>& known : plans_) {
    if (known->SameAs(*plan)) result = known.get();
  }
  if (!result) {
    plans_.push_back(std::move(plan));
    result = plans_.back().get();
  }
  (block == TFieldDescriptor::kCurrentBlock ? currentPlan_ : legacyPlan_) = result;
  return result;
}
