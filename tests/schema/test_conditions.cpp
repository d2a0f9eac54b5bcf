/*
 * Evaluates conditions through TConditionRef against a fresh in-memory game database in each test.
 * A condition is either a variable, whose stored bool is its result, or a combination that
 * evaluates its member links, inverts them one by one where asked, joins them by an operator and
 * may invert the total. The two helpers build one object of each sort, so members have to exist
 * before the combination that lists them. Cycles are closed afterwards by replacing the link list,
 * and their warnings are read from a log capture that must be alive during the evaluation.
 */
#include <gtest/gtest.h>

#include "objectmodel/field_value.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "schema/typed_handles.h"
#include "support/log_capture.h"

namespace conditions_test {

using namespace schema::id;
using gametest::TGameDb;

namespace {

// Sets the variable flag explicitly, so the result comes from ConditionValue alone and does not
// depend on the defaults of a new object.
TKesObjRef Variable(TGameDb& db, const char16_t* name, bool value) {
  TKesObjRef c = db.Make(schema::table::Conditions, name);
  c.SetBool(ConditionIsVariable, true, kSetNotifyIfChanged);
  c.SetBool(ConditionValue, value, kSetNotifyIfChanged);
  return c;
}

// The negate bits belong to members by position. The list may be shorter than members or empty,
// and members without a bit are taken as they are.
TKesObjRef Combined(TGameDb& db, const char16_t* name, int32_t op, const std::vector<TKesObjRef>& members,
                    const std::vector<bool>& negate, bool returnNegate = false) {
  TKesObjRef c = db.Make(schema::table::Conditions, name);
  c.SetBool(ConditionIsVariable, false, kSetNotifyIfChanged);
  c.SetInt(ConditionOperator, op, kSetNotifyIfChanged);
  c.SetBool(ConditionReturnNegate, returnNegate, kSetNotifyIfChanged);
  TKesObjRefList list;
  for (const TKesObjRef& m : members) list.PushBack(m, true);
  c.SetLinks(ConditionConditions, list, false);
  TBoolList bits;
  for (bool b : negate) bits.PushBack(b);
  c.SetBools(ConditionConditionsNegate, bits, kSetNotifyIfChanged);
  return c;
}

}  // namespace

TEST(Conditions, NullAndVariables) {
  TGameDb db;
  // A handle to no object counts as true, unlike a combination without members, which is false.
  EXPECT_TRUE(TConditionRef().IsTrue());
  TKesObjRef t = Variable(db, u"T", true);
  TKesObjRef f = Variable(db, u"F", false);
  EXPECT_TRUE(TConditionRef(t).IsTrue());
  EXPECT_FALSE(TConditionRef(f).IsTrue());
  // A variable ignores its members, operator and return negation.
  TKesObjRefList members;
  members.PushBack(f, false);
  t.SetLinks(ConditionConditions, members, false);
  t.SetInt(ConditionOperator, 0, kSetNotifyIfChanged);
  t.SetBool(ConditionReturnNegate, true, kSetNotifyIfChanged);
  EXPECT_TRUE(TConditionRef(t).IsTrue());
}

TEST(Conditions, CombinationsAsTable) {
  TGameDb db;
  TKesObjRef a = Variable(db, u"A", true);
  TKesObjRef b = Variable(db, u"B", false);
  struct Row {
    // 0 needs every result to be true and 1 needs at least one. Another number gives false once
    // there are two results, even for A and A, which are both true.
    int32_t op;
    std::vector<int> members;  // 0 = A, 1 = B
    std::vector<bool> negate;
    // Applied last, to the joined result. With operator 0, members A and B and negate {false,
    // true}, B turns true, the join is true, and return negation makes it false. With no members,
    // false becomes true.
    bool returnNegate;
    bool expected;
  } rows[] = {
      {0, {}, {}, false, false},
      {0, {}, {}, true, true},
      {0, {0}, {}, false, true},
      {5, {1}, {}, false, false},  // one result passes through whatever the operator
      {5, {0}, {}, false, true},
      {0, {0, 1}, {}, false, false},
      {1, {0, 1}, {}, false, true},
      {2, {0, 1}, {}, false, false},
      {2, {0, 0}, {}, false, false},  // unknown operator with two results
      {0, {0, 1}, {false, true}, false, true},
      {0, {0, 1}, {false, true}, true, false},
      {1, {1, 1, 0}, {}, false, true},
      {0, {0, 0, 1}, {}, false, false},
      {0, {0, 1}, {false}, false, false},  // negate list shorter than members: not inverted
  };
  // Zero-based index into rows, printed on failure because the bool values alone would not tell
  // which row broke.
  int line = 0;
  for (const Row& r : rows) {
    std::vector<TKesObjRef> members;
    for (int m : r.members) members.push_back(m == 0 ? a : b);
    TKesObjRef c = Combined(db, u"C", r.op, members, r.negate, r.returnNegate);
    EXPECT_EQ(TConditionRef(c).IsTrue(), r.expected) << "row " << line;
    ++line;
  }
}

TEST(Conditions, NestedAndDeletedMembers) {
  TGameDb db;
  TKesObjRef a = Variable(db, u"A", true);
  TKesObjRef b = Variable(db, u"B", false);
  TKesObjRef inner = Combined(db, u"Inner", 1, {a, b}, {});      // true
  TKesObjRef outer = Combined(db, u"Outer", 0, {inner, a}, {});  // true
  EXPECT_TRUE(TConditionRef(outer).IsTrue());
  TKesObjRef negated = Combined(db, u"Neg", 0, {outer}, {true});
  EXPECT_FALSE(TConditionRef(negated).IsTrue());

  // A deleted member adds no result, so a list of only that member is false.
  TKesObjRef gone = Variable(db, u"Gone", true);
  TKesObjRef onlyGone = Combined(db, u"OnlyGone", 0, {gone}, {});
  // Checked before the deletion too, so the later false can only come from the member being gone.
  EXPECT_TRUE(TConditionRef(onlyGone).IsTrue());
  gone.DeleteObject();
  EXPECT_FALSE(TConditionRef(onlyGone).IsTrue());
}

TEST(Conditions, CycleIsFalseWithWarningAndEnds) {
  TGameDb db;
  // Starts with no members because a condition cannot list itself before it exists. The SetLinks
  // call below closes the loop.
  TKesObjRef x = Combined(db, u"X", 1, {}, {});
  TKesObjRef t = Variable(db, u"T", true);
  TKesObjRefList self;
  self.PushBack(x, false);
  x.SetLinks(ConditionConditions, self, false);
  {
    // The inner scope ends this capture before X is evaluated again, so the count of one covers a
    // single evaluation.
    TLogCapture log(kLogWarning);
    EXPECT_FALSE(TConditionRef(x).IsTrue());
    ASSERT_EQ(log.lines.size(), 1u);
    const std::string id = std::to_string(x.GetId().GetObjectId());
    const std::string expected = "Tried to evaluate condition 'X' (id: " + id +
                                 ") which has a cyclic reference: 'X' (id: " + id + ") - 'X' (id: " + id + ")";
    EXPECT_NE(log.lines[0].find(expected), std::string::npos) << log.lines[0];
  }
  // Operator 1 with a second member that holds: the outer result is true.
  self.PushBack(t, false);
  x.SetLinks(ConditionConditions, self, false);
  // The cyclic member only counts as false and does not stop the evaluation: false or true gives
  // true.
  EXPECT_TRUE(TConditionRef(x).IsTrue());

  // A longer cycle P -> Q -> P names the chain from the outermost.
  TKesObjRef p = Combined(db, u"P", 0, {}, {});
  TKesObjRef q = Combined(db, u"Q", 0, {p}, {});
  TKesObjRefList back;
  back.PushBack(q, false);
  p.SetLinks(ConditionConditions, back, false);
  TLogCapture log(kLogWarning);
  EXPECT_FALSE(TConditionRef(p).IsTrue());
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("condition 'P'"), std::string::npos);
  // The match stops after the closing 'P', so together with the check above it pins the start of
  // the chain and its order, P - Q - P.
  EXPECT_NE(log.lines[0].find("'P' (id: " + std::to_string(p.GetId().GetObjectId()) +
                              ") - 'Q' (id: " + std::to_string(q.GetId().GetObjectId()) + ") - 'P'"),
            std::string::npos)
      << log.lines[0];
}

TEST(Conditions, SetValueOnlyChangesVariables) {
  TGameDb db;
  const TKesObjRef variable = Variable(db, u"v", false);
  const TKesObjRef combined = Combined(db, u"c", 0, {variable}, {false});
  const TKesObjRef text = db.Make(schema::table::Texts, u"t");
  const struct {
    const char* what;
    TKesObjRef condition;
    bool value;
    bool changed;
    bool stored;
  } cases[] = {
      {"variable false to true", variable, true, true, true},
      {"variable already true", variable, true, false, true},
      {"variable back to false", variable, false, true, false},
      {"not a variable", combined, true, false, false},
      {"another table", text, true, false, false},
      {"null handle", TKesObjRef(), true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TConditionRef condition(c.condition);
    EXPECT_EQ(condition.SetValue(c.value), c.changed);
    // Read through the original handle, not through the condition. The text object and the null
    // handle both read as false here.
    EXPECT_EQ(c.condition.GetBool(ConditionValue), c.stored);
  }
}

}  // namespace conditions_test
