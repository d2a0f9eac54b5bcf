// The table side of merging two databases of one project: which objects are
// old, new, changed or deleted, taking over the other side's changes and new
// objects, and putting merged siblings back in order.
#include <algorithm>

#include "foundation/log.h"
#include "objectmodel/data_group.h"
#include "objectmodel/database.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/merge_state.h"
#include "objectmodel/object_ref.h"
#include "objectmodel/table.h"
#include "objectmodel/type_group.h"

namespace {

// Tables whose objects are kept in id order rather than by their place in
// the parent's list.
bool OrdersById(int32_t tableIndex) { return tableIndex == 14 || tableIndex == 19; }

// The children that `parent` lists in `fieldId`, by order number; equal
// numbers keep id order so the result does not depend on the sort.
std::vector<TKesObjRef> SortedChildren(const TKestraluneObject* parent, int32_t fieldId) {
  // An empty result stands both for a parent that can't be used and for a field without a readable
  // list, so callers can't tell the two apart.
  std::vector<TKesObjRef> children;
  TKesObjRefList list;
  if (!parent || !parent->IsUsable() || !parent->GetDataGroup()->GetLinksSorted(fieldId, list)) return children;
  for (const TKesObjRef& h : list) {
    if (!h.IsEmpty()) children.push_back(h);
  }
  std::stable_sort(children.begin(), children.end(), [](const TKesObjRef& a, const TKesObjRef& b) {
    if (a->GetOrder() != b->GetOrder()) return a->GetOrder() < b->GetOrder();
    return a->GetId().GetObjectId() < b->GetId().GetObjectId();
  });
  return children;
}

// Null-safe, and false for a field the parent's layout lacks as well as for one of another kind, a
// single link included.
bool HoldsLinkList(const TKestraluneObject* parent, int32_t fieldId) {
  if (!parent || !parent->IsUsable()) return false;
  const TFieldDescriptor* d = parent->GetTypeGroup()->FindField(fieldId);
  return d && d->GetKind() == kFieldLinkList;
}

// An id without an entry comes back unchanged. Objects that carry the same id on both sides
// therefore need no entry in either map.
TObjectId Mapped(const TMergeIdMap& map, const TObjectId& id) {
  auto it = map.find(MergeKey(id));
  return it == map.end() ? id : it->second;
}

// Without a database the threshold is -1, which a revision of 0 or more passes.
int32_t RevisionOf(const TKestralune* db) { return db ? db->GetRevision() : -1; }

}  // namespace

// Ids up to versionedId_ count as old, and an old object is changed once its revision has reached
// the database's own. With versionedId_ 100 and database revision 7, object 100 at revision 7 is
// listed, while object 100 at revision 6 and object 101 are not.
void TTable::CollectChangedObjects(TKesObjRefList& list) const {
  const int32_t threshold = RevisionOf(owner_);
  for (TKestraluneObject* object : objects_) {
    if (object->IsUsable() && IdOf(object) <= versionedId_ && object->GetRevision() >= threshold) {
      list.PushBackObject(object);
    }
  }
}

// Both limits, the id and the revision, come from `second`, so swapping the arguments can change
// the count. An object that is unusable or gone in `second` is no conflict here, even if it was
// changed in `first`.
int32_t TTable::CountConflicts(const TTable& first, const TTable& second) {
  const int32_t threshold = RevisionOf(second.owner_);
  int32_t count = 0;
  for (TKestraluneObject* object : first.objects_) {
    if (!object->IsUsable() || IdOf(object) > second.versionedId_ || object->GetRevision() < threshold) continue;
    const TKestraluneObject* counterpart = second.FindObjectById(IdOf(object));
    if (counterpart && counterpart->IsUsable() && counterpart->GetRevision() >= threshold) ++count;
  }
  return count;
}

// This table is the side that lost the objects, so the list gets the other side's instances. Ids
// above this table's versionedId_ are passed over: such an object is new over there and was not
// deleted here.
void TTable::CollectDeletedObjects(const TTable& other, TKesObjRefList& list) const {
  for (TKestraluneObject* object : other.objects_) {
    if (!object->IsUsable() || IdOf(object) > versionedId_) continue;
    const TKestraluneObject* mine = FindObjectById(IdOf(object));
    if (!mine || !mine->IsUsable()) list.PushBackObject(object);
  }
}

void TTable::CollectNewObjects(TKesObjRefList& list) const {
  for (TKestraluneObject* object : objects_) {
    if (!object->IsUsable() || IdOf(object) <= versionedId_) continue;
    const TObjectId& parent = object->parentId_;
    if (parent.GetTableIndex() == TObjectId::kGameTableIndex) {
      list.PushBackObject(object);
      continue;
    }
    const TTable* parentTable = owner_ ? owner_->TableAt(parent.GetTableIndex()) : nullptr;
    // Only the top of a new subtree is listed. With a versionedId_ of 50 in the parent's table, a
    // child of parent 50 is listed; a child of parent 51 is left out because its parent is itself
    // new.
    if (parentTable && parentTable->versionedId_ >= parent.GetObjectId()) list.PushBackObject(object);
  }
}

// Copies the other side's new objects into this database, each with a provisional order. Parents
// that are new too are resolved later by the remapping, and the final place among siblings comes
// from MergeFixOrder.
void TTable::MergeNewObjects(const TTable& other) {
  // A table merged with itself would duplicate its own duplicates without end.
  if (&other == this || !owner_ || !other.owner_ || other.owner_ == owner_) return;
  for (TKestraluneObject* source : other.objects_) {
    if (!source->IsUsable() || IdOf(source) <= other.versionedId_) continue;
    TObjectId parentId = source->parentId_;
    int32_t parentField = source->parentField_;
    const int32_t parentIndex = parentId.GetTableIndex();
    const TTable* parentTable = parentIndex >= 0 ? owner_->TableAt(parentIndex) : nullptr;
    if (parentTable && parentTable->versionedId_ < parentId.GetObjectId()) {
      // The parent is new as well: the remapping gives the duplicate its new parent.
      parentId = TObjectId::None();
      parentField = -1;
    }
    TKestraluneObject* duplicate = owner_->DuplicateObject(source, parentId, parentField);
    if (!duplicate) {
      KES_LOG(kLogError, u"TTable::MergeNewObjects: object %d of table %s could not be duplicated", IdOf(source),
              name_);
      continue;
    }
    // Without a parent there is no sibling list to take a position from yet.
    if (parentId.IsNone()) continue;
    const TKestraluneObject* sourceParent = other.owner_->FindObject(source->parentId_);
    if (!sourceParent || !sourceParent->IsUsable()) continue;
    if (!HoldsLinkList(sourceParent, parentField)) {
      // Where the parent keeps no list in this field, the duplicate's own new id serves as its
      // order.
      duplicate->SetOrder(IdOf(duplicate));
      continue;
    }
    const std::vector<TKesObjRef> siblings = SortedChildren(sourceParent, parentField);
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](const TKesObjRef& h) { return h.Get() == source; });
    // A parent that does not list its child puts the duplicate last.
    duplicate->SetOrder(static_cast<int32_t>(it - siblings.begin()));
    // The order just set is a position in the other side's list and may equal that of a sibling
    // here. The mark tells MergeFixOrder to place this object anew.
    duplicate->dataGroup_->SetOrderMark(true);
  }
}

// Works as a resumable scan. It returns true at each conflict with both objects and their
// differences in `state`; calling again with the same state goes on after state.Position. False
// means the end was reached, and Position is then -1, so a further call would start from the
// beginning.
bool TTable::MergeFrom(const TTable& other, TMergeState& state) {
  state.Mine.Clear();
  state.Theirs.Clear();
  state.Differences.clear();
  state.TheirsNewer = false;
  // The other database's revision is the limit for both sides: below it an object counts as
  // unchanged.
  const int32_t threshold = RevisionOf(other.owner_);
  const int32_t count = other.GetObjectCount();
  for (int32_t pos = state.Position < 0 ? 0 : state.Position + 1; pos < count; ++pos) {
    TKestraluneObject* theirs = other.objects_[static_cast<size_t>(pos)];
    if (!theirs->IsUsable() || IdOf(theirs) > other.versionedId_ || theirs->GetRevision() < threshold) continue;
    TKestraluneObject* mine = FindObjectById(IdOf(theirs));
    // Recorded before the checks below, so the list also gets an entry when this side has no such
    // object. Resuming starts one past the conflict and doesn't record it twice.
    mergeList_.emplace_back(mine);
    if (!mine || !mine->IsUsable() || mine == theirs) continue;
    // Only the other side changed the object, so its values are taken over without stopping for a
    // decision.
    if (mine->GetRevision() < threshold) {
      mine->CopyValues(theirs, true, nullptr);
      continue;
    }
    std::vector<TFieldDifference> differences;
    mine->dataGroup_->CollectDifferences(*theirs->dataGroup_, differences);
    differences.erase(std::remove_if(differences.begin(), differences.end(),
                                     [](const TFieldDifference& d) { return d.fieldId == -1; }),
                      differences.end());
    // Both sides changed the object but ended with the same field values, which leaves nothing to
    // decide.
    if (differences.empty()) continue;
    state.Mine.AssignObject(mine);
    state.Theirs.AssignObject(theirs);
    state.Position = pos;
    state.Differences = std::move(differences);
    // Equal revisions count in favour of the other side.
    state.TheirsNewer = theirs->GetRevision() >= mine->GetRevision();
    return true;
  }
  state.Position = -1;
  return false;
}

// Places all marked or noted siblings under the object's parent in one call, not just `object`.
// The keys of newToOld are ids of this side, those of oldToNew ids of the other side.
void TTable::MergeFixOrder(TKestraluneObject* object, const TKestralune& other, const TMergeIdMap& newToOld,
                           const TMergeIdMap& oldToNew, TMergeNoted& noted) {
  if (!object || !object->IsUsable() || !owner_) return;
  // A duplicated parent brought its children's order along. Runs after the
  // fix-up, so a duplicate's parent identity is already the new one.
  const TObjectId parentId = object->parentId_;
  if (newToOld.count(MergeKey(parentId))) return;
  TKestraluneObject* parent = owner_->FindObject(parentId);
  if (!parent || parent->IsEmpty()) return;
  const int32_t field = object->parentField_;
  if (!HoldsLinkList(parent, field)) return;
  if (OrdersById(tableIndex_)) {
    object->SetOrder(IdOf(object));
    return;
  }

  std::vector<TKesObjRef> siblings = SortedChildren(parent, field);
  std::vector<TKestraluneObject*> moving;
  int32_t next = 0;
  for (const TKesObjRef& h : siblings) {
    // Two passes part the fixed from the moving. With A, B, C, D and B marked, the first gives 0,
    // 1, 2, 3 and the second sets B to 4, so an object still waiting for its place lies behind all
    // fixed ones.
    h->SetOrder(next++);
    bool move = h->dataGroup_->HasOrderMark();
    auto it = noted.find(MergeKey(h->GetId()));
    if (it != noted.end()) {
      // Used up here, so that a later call for a sibling doesn't move the object again.
      noted.erase(it);
      move = true;
    }
    if (move) moving.push_back(h.Get());
  }
  for (TKestraluneObject* m : moving) m->SetOrder(next++);

  // Each moved object's counterpart among its siblings on the other side.
  struct Move {
    TKestraluneObject* object;
    std::vector<TKesObjRef> theirSiblings;
    size_t at;
  };
  std::vector<Move> moves;
  for (TKestraluneObject* m : moving) {
    Move move{m, {}, 0};
    const TKestraluneObject* counterpart = other.FindObject(Mapped(newToOld, m->GetId()));
    if (counterpart && counterpart->IsUsable()) {
      move.theirSiblings = SortedChildren(other.FindObject(counterpart->GetParentId()), counterpart->GetParentField());
      auto it = std::find_if(move.theirSiblings.begin(), move.theirSiblings.end(),
                             [&](const TKesObjRef& h) { return h.Get() == counterpart; });
      // A counterpart missing from the list gives `at` equal to the list's size. Having no
      // counterpart at all gives 0 with an empty list, so one comparison covers both.
      move.at = static_cast<size_t>(it - move.theirSiblings.begin());
    }
    moves.push_back(std::move(move));
  }
  // Placed in the other side's order, so that a moved object's earlier
  // sibling there, when it moves too, already has its place here.
  std::stable_sort(moves.begin(), moves.end(), [](const Move& x, const Move& y) {
    const bool xs = x.at < x.theirSiblings.size(), ys = y.at < y.theirSiblings.size();
    if (xs != ys) return xs;
    return xs && x.at < y.at;
  });

  auto byOrder = [](const TKesObjRef& a, const TKesObjRef& b) { return a->GetOrder() < b->GetOrder(); };
  for (const Move& move : moves) {
    TKestraluneObject* m = move.object;
    const std::vector<TKesObjRef>& theirSiblings = move.theirSiblings;
    if (move.at >= theirSiblings.size()) continue;  // stays after the others
    auto at = theirSiblings.begin() + static_cast<std::ptrdiff_t>(move.at);
    // After the nearest earlier sibling there that is a sibling here too.
    int32_t value = 0;
    // If the other side has X, Y, M, Z and this side lacks Y, the walk back from M skips Y and
    // stops at X. With X at 0, M gets 1. When no earlier sibling is found, the value stays 0 and M
    // goes first.
    while (at != theirSiblings.begin()) {
      --at;
      const TObjectId previous = Mapped(oldToNew, (*at)->GetId());
      auto here = std::find_if(siblings.begin(), siblings.end(),
                               [&](const TKesObjRef& h) { return h.Get() != m && h->GetId() == previous; });
      if (here != siblings.end()) {
        value = (*here)->GetOrder() + 1;
        break;
      }
    }
    // Opens a gap at `value`, so that no two siblings share an order number.
    for (const TKesObjRef& h : siblings) {
      if (h.Get() != m && h->GetOrder() >= value) h->SetOrder(h->GetOrder() + 1);
    }
    m->SetOrder(value);
    std::stable_sort(siblings.begin(), siblings.end(), byOrder);
  }
  // With the marks gone, a later call for another child of this parent renumbers the list but
  // keeps the places found here.
  for (const TKesObjRef& h : siblings) h->dataGroup_->SetOrderMark(false);
}

// The swap leaves the table's own list empty, so the entries are handed out once.
std::vector<TKesObjRef> TTable::TakeMergeList() {
  std::vector<TKesObjRef> list;
  list.swap(mergeList_);
  return list;
}
