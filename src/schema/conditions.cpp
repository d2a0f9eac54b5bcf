/*
 * Works out whether conditions hold and changes the stored value of those that are variables. A
 * variable condition answers with its stored bool; any other combines its members' results, which
 * EvaluateCondition gets by calling itself. The `visited` list carries the path from the outermost
 * condition down to the current one, so a reference back into that path ends the recursion with a
 * warning.
 */
#include <vector>

#include "foundation/log.h"
#include "foundation/text/format.h"
#include "objectmodel/database.h"
#include "objectmodel/field_value.h"
#include "objectmodel/kes_object.h"
#include "schema/game_ids.h"
#include "schema/object_defaults.h"
#include "schema/schema_data.h"
#include "schema/typed_handles.h"

namespace {

bool Contains(const TKesObjRefList& list, const TKestraluneObject* object) {
  for (const TKesObjRef& entry : list) {
    if (entry.Get() == object) return true;
  }
  return false;
}

void WarnCycle(const TKesObjRefList& visited, const TKesObjRef& again) {
  if (LogLevel < kLogWarning || visited.empty()) return;
  TString chain;
  for (const TKesObjRef& entry : visited) {
    chain += FormatWide(u"'%s' (id: %d) - ", entry.GetName().ToWide().c_str(), entry.GetId().GetObjectId());
  }
  chain += FormatWide(u"'%s' (id: %d)", again.GetName().ToWide().c_str(), again.GetId().GetObjectId());
  const TKesObjRef& outer = visited[0];
  LogChecked(kLogWarning, u"Tried to evaluate condition '%s' (id: %d) which has a cyclic reference: %s",
             outer.GetName().ToWide(), outer.GetId().GetObjectId(), chain);
}

}  // namespace

// An empty reference counts as true, so something without a condition is not blocked. A condition
// already on the path yields false, which the caller may still invert through its negate bit.
bool EvaluateCondition(const TKesObjRef& c, TKesObjRefList& visited) {
  using namespace schema::id;
  if (c.IsEmpty()) return true;
  if (c.GetBool(ConditionIsVariable)) return c.GetBool(ConditionValue);
  if (Contains(visited, c.Get())) {
    WarnCycle(visited, c);
    return false;
  }
  // Paired with the PopBack below: the list holds only the current path, so a condition reached
  // through two separate branches is not taken for a cycle.
  visited.PushBack(c, false);
  // Positions count null and deleted members too, so the negate bits stay
  // aligned; a bit beyond the end of the negate list means "not inverted".
  std::vector<TKesObjRef> members;
  if (const auto* links = static_cast<const TLinkList*>(c->GetValuePtr(ConditionConditions, kFieldLinkList))) {
    TKestralune* owner = c.GetOwner();
    for (const TLink& link : *links) {
      TKestraluneObject* object = (owner && !link.IsEmpty()) ? owner->FindObject(link.GetTarget()) : nullptr;
      members.emplace_back(object && object->IsUsable() ? object : nullptr);
    }
  }
  TBoolList negate;
  c.GetBools(ConditionConditionsNegate, negate);
  std::vector<bool> results;
  for (size_t i = 0; i < members.size(); ++i) {
    // Skipped members give no result, but `i` still advances. With members true, deleted, false
    // and negate bits 0, 0, 1 the results are true, true.
    if (members[i].IsNull()) continue;
    bool r = EvaluateCondition(members[i], visited);
    if (static_cast<int32_t>(i) < negate.Size() && negate.Get(static_cast<int32_t>(i))) r = !r;
    results.push_back(r);
  }
  visited.PopBack();
  bool result = false;
  // A single result ignores the operator, and no results give false. Operator 0 is AND and 1 is
  // OR; with several results any other value gives false.
  if (results.size() == 1) {
    result = results[0];
  } else if (results.size() > 1) {
    const int32_t op = c.GetInt(ConditionOperator);
    if (op == 0 || op == 1) {
      result = results[0];
      for (size_t i = 1; i < results.size(); ++i) result = op == 0 ? (result && results[i]) : (result || results[i]);
    }
  }
  if (c.GetBool(ConditionReturnNegate)) result = !result;
  return result;
}

bool TConditionRef::IsTrue() const {
  TKesObjRefList visited;
  return EvaluateCondition(*this, visited);
}

// False also means that the value was already set, not only that the reference is unsuitable.
bool TConditionRef::SetValue(bool value) {
  using namespace schema::id;
  if (IsEmpty() || GetId().GetTableIndex() != schema::table::Conditions) return false;
  if (!GetBool(ConditionIsVariable) || GetBool(ConditionValue) == value) return false;
  return SetBool(ConditionValue, value, kSetNotifyIfChanged);
}
