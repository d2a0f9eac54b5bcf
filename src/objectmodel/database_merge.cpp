// Comparing and merging two databases of one project: changes made only on
// the other side are taken over, its new objects duplicated into this side,
// and objects changed on both sides reported one at a time as conflicts.
#include <algorithm>

#include "objectmodel/data_group.h"
#include "objectmodel/database.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/merge_state.h"
#include "objectmodel/object_ref.h"
#include "objectmodel/table.h"
#include "objectmodel/type_group.h"

namespace {

// The compare runs over the fields of the project form, legacy ones left out.
void CollectCompareFields(const TKestralune& db) {
  if (TTypeGroup* game = db.GetGameTypeGroup()) game->CollectStoredFields(false, false, true);
  for (const TTable* table : db.TableOrder()) table->GetTypeGroup()->CollectStoredFields(false, false, true);
}

// Tables are paired by slot number, so the loops stop at the shorter side: with 5 and 3 slots,
// slots 0 to 2 are visited and the two extra tables take no part.
int32_t CommonTableSlots(const TKestralune& a, const TKestralune& b) {
  return std::min(a.GetTableSlotCount(), b.GetTableSlotCount());
}

}  // namespace

// The game object counts as changed once its revision reaches this database's own revision_;
// equality is enough. It goes into the list ahead of the objects from the tables.
void TKestralune::CollectChangedObjects(TKesObjRefList& list) const {
  if (gameObject_ && gameObject_->IsUsable() && gameObject_->GetRevision() >= revision_) {
    list.PushBackObject(gameObject_);
  }
  for (const TTable* table : tables_) {
    if (table) table->CollectChangedObjects(list);
  }
}

int32_t TKestralune::CountConflicts(const TKestralune& other) const {
  // Both sides are measured against the other database's revision. With a threshold of 7,
  // revisions 8 and 7 make a conflict, 6 and 9 do not. Field contents are not compared here, so
  // MergeStep can pass over a game object that was counted.
  const int32_t threshold = other.revision_;
  int32_t count = 0;
  const TKestraluneObject* mine = gameObject_;
  const TKestraluneObject* theirs = other.gameObject_;
  if (mine && theirs && mine->IsUsable() && theirs->IsUsable() && mine->GetRevision() >= threshold &&
      theirs->GetRevision() >= threshold) {
    ++count;
  }
  for (int32_t i = 0, n = CommonTableSlots(*this, other); i < n; ++i) {
    const TTable* a = TableAt(i);
    const TTable* b = other.TableAt(i);
    if (a && b) count += TTable::CountConflicts(*a, *b);
  }
  return count;
}

void TKestralune::CollectDeletedObjects(const TKestralune& other, TKesObjRefList& list) const {
  for (int32_t i = 0, n = CommonTableSlots(*this, other); i < n; ++i) {
    const TTable* a = TableAt(i);
    const TTable* b = other.TableAt(i);
    if (a && b) a->CollectDeletedObjects(*b, list);
  }
}

void TKestralune::CollectNewObjects(TKesObjRefList& list) const {
  for (const TTable* table : tables_) {
    if (table) table->CollectNewObjects(list);
  }
}

void TKestralune::MergeNewObjects(const TKestralune& other) {
  if (&other == this) return;
  // The snapshot has to come before the loop, because the tables start taking in objects there and
  // the counts would include them.
  SnapshotObjectCounts();
  for (int32_t i = 0, n = CommonTableSlots(*this, other); i < n; ++i) {
    TTable* a = TableAt(i);
    const TTable* b = other.TableAt(i);
    if (a && b) a->MergeNewObjects(*b);
  }
}

// Runs until the next conflict or the end of the merge. A Cursor of 0 or more on return means that
// Mine, Theirs and Differences describe a conflict and that the caller should call again with the
// same state; -1 means finished.
void TKestralune::MergeStep(const TKestralune& other, TMergeState& state) {
  state.Mine.Clear();
  state.Theirs.Clear();
  state.Differences.clear();
  state.TheirsNewer = false;
  if (&other == this) {
    state.Cursor = -1;
    state.Position = -1;
    return;
  }
  // Collected at every step: the caller may have written a file in between,
  // which collects another field list.
  CollectCompareFields(*this);
  CollectCompareFields(other);
  const int32_t threshold = other.revision_;

  // A negative Cursor starts a merge with the game object. remapping_ then stays set across the
  // steps until FinishMerge clears it.
  if (state.Cursor < 0) {
    remapping_ = true;
    state.Position = -1;
    TKestraluneObject* mine = gameObject_;
    TKestraluneObject* theirs = other.gameObject_;
    if (mine && theirs && mine->IsUsable() && theirs->IsUsable() && theirs->GetRevision() >= threshold) {
      // With a threshold of 10, revisions 4 here and 12 there mean a change on the other side
      // alone, so its values are copied. With 11 here both have changed and the fields decide.
      if (mine->GetRevision() < threshold) {
        mine->CopyValues(theirs, true, nullptr);
      } else {
        std::vector<TFieldDifference> differences;
        mine->GetDataGroup()->CollectDifferences(*theirs->GetDataGroup(), differences);
        differences.erase(std::remove_if(differences.begin(), differences.end(),
                                         [](const TFieldDifference& d) { return d.fieldId == -1; }),
                          differences.end());
        if (!differences.empty()) {
          state.Mine.AssignObject(mine);
          state.Theirs.AssignObject(theirs);
          state.Differences = std::move(differences);
          state.TheirsNewer = theirs->GetRevision() >= mine->GetRevision();
          // Moves past the game object, so the next step goes on with table 0 and does not report
          // this conflict again.
          state.Cursor = 0;
          return;
        }
      }
    }
    state.Cursor = 0;
  }

  for (int32_t i = state.Cursor, n = CommonTableSlots(*this, other); i < n; ++i) {
    TTable* a = TableAt(i);
    const TTable* b = other.TableAt(i);
    if (!a || !b) {
      state.Position = -1;
      continue;
    }
    if (a->MergeFrom(*b, state)) {
      // The cursor stays on this table: the next step enters its MergeFrom again with the state
      // left here.
      state.Cursor = i;
      return;
    }
  }
  state.Cursor = -1;
  state.Position = -1;
  FinishMerge(other);
}

void TKestralune::FinishMerge(const TKestralune& other) {
  // Copied before the links are remapped, so the maps and the order pass below use the pairs as
  // they stood at this point.
  const std::vector<RemapPair> pairs = remapPairs_;
  RemapCopiedLinks(false);

  TMergeIdMap oldToNew;
  TMergeIdMap newToOld;
  oldToNew.reserve(pairs.size());
  newToOld.reserve(pairs.size());
  for (const RemapPair& p : pairs) {
    oldToNew[MergeKey(p.oldId)] = p.newId;
    newToOld[MergeKey(p.newId)] = p.oldId;
  }

  TMergeNoted noted;
  for (TTable* table : tableOrder_) {
    for (TKesObjRef& h : table->TakeMergeList()) {
      if (!h.IsEmpty()) noted.emplace(MergeKey(h->GetId()), h);
    }
  }

  for (const RemapPair& p : pairs) {
    TKestraluneObject* object = FindObject(p.newId);
    // Pairs whose object is gone, unusable or without an order mark need no placing. The mark is
    // cleared after the fix.
    if (!object || !object->IsUsable() || !object->GetDataGroup()->HasOrderMark()) continue;
    if (TTable* table = TableAt(p.newId.GetTableIndex())) {
      table->MergeFixOrder(object, other, newToOld, oldToNew, noted);
    }
    object->GetDataGroup()->SetOrderMark(false);
  }

  while (!noted.empty()) {
    // The reference and the key are copied out, since the entry they come from is erased before
    // the round ends.
    const TKesObjRef object = noted.begin()->second;
    const int64_t key = noted.begin()->first;
    if (TTable* table = TableAt(object->GetId().GetTableIndex())) {
      table->MergeFixOrder(object.Get(), other, newToOld, oldToNew, noted);
    }
    // Objects that are nobody's listed child leave the set here.
    noted.erase(key);
  }
  remapping_ = false;
}
