// The holds a call takes, read from the intermediate code of one statement:
// a hold is an increment saved as a statement temporary. Borrowed receivers
// and arguments of callees that can run script code get one; values the
// caller holds, natives that run no script code and receivers of script
// functions that only read get none.
#include <cctype>
#include <ostream>

#include "foundation/log.h"
#include "tavro/compiler/code_generation.h"
#include "tavro/compiler/interpreter_generator.h"
#include "tavro/support/check_fixture.h"
#include "tavro/support/ir_listing.h"

namespace call_holds_test {

using namespace tavro_test;

namespace {

const bpType kInt(TypeKind::Int);
const bpType kBool(TypeKind::Bool);
const bpType kNode = ClassT("Node");
const bpType kNodes = ArrayT(ClassT("Node"));

// The statement is a function pointer so that its nodes are built inside the test body, after
// SetUp, and not while the static table is initialised; the lambdas must stay captureless to
// convert to it.
struct Row {
  const char* name;
  // The statement under test, in a function of Host with the parameters
  // p (a Node) and r (a ref Node), after `Node l = p;` and `weak Node w = p;`.
  INode* (*statement)();
  // Expected matches in the whole listing of Run, so the definitions of l and w ahead of the
  // statement must add none.
  int holds;
};

INode* On(INode* receiver, const char* member, std::vector<INode*> args = {}) {
  return Call(Member(receiver, member), std::move(args));
}
INode* FieldOfP() { return Member(Var("p"), "n"); }
// Sets the written and ref flags by hand on a fresh node, so other uses of the same variable stay
// plain reads.
INode* RefOf(const char* name) {
  VarNode* v = Var(name);
  v->isWritten = 1;
  v->isRef = 1;
  return v;
}

// Neighbouring rows isolate one condition each: Reads and Dispatched both just return v, yet
// expect 0 and 1 because only Dispatched is marked virtual.
const Row kRows[] = {
    {"a field's object, a method that stores", [] { return On(FieldOfP(), "Drops", {Var("p")}); }, 1},
    {"a field's object, a method that only reads", [] { return On(FieldOfP(), "Reads"); }, 0},
    {"a field's object, a virtual method that only reads", [] { return On(FieldOfP(), "Dispatched"); }, 1},
    {"a static's object", [] { return On(Member(Var("Node"), "s"), "Drops", {Var("p")}); }, 1},
    {"a parameter", [] { return On(Var("p"), "Drops", {Var("p")}); }, 0},
    {"a local", [] { return On(Var("l"), "Drops", {Var("p")}); }, 0},
    {"a weak local", [] { return On(Var("w"), "Drops", {Var("p")}); }, 1},
    {"a ref parameter's object", [] { return On(Var("r"), "Drops", {Var("p")}); }, 1},
    {"a call's result", [] { return On(On(Var("p"), "Self"), "Drops", {Var("p")}); }, 0},
    {"an argument read from a field", [] { return On(Var("Host"), "Use", {FieldOfP()}); }, 1},
    {"two arguments read from fields",
     [] {
       // Each FieldOfP call builds its own node, so the two arguments share no tree; one hold for
       // each gives 2.
       return On(Var("Host"), "Both", {FieldOfP(), FieldOfP()});
     },
     2},
    {"a local given by value beside its ref",
     [] {
       // A plain local needs no hold, but here the callee also gets l by ref and could replace it
       // while still using the value; only the by-value argument counts, hence 1.
       return On(Var("Host"), "Swap", {Var("l"), RefOf("l")});
     },
     1},
    {"a field's object appended to an array", [] { return On(Member(Var("p"), "all"), "Add", {FieldOfP()}); }, 0},
    {"a field's array and its length", [] { return On(Member(Var("p"), "all"), "Len"); }, 0},
    {"a field's array cleared", [] { return On(Member(Var("p"), "all"), "Clear"); }, 1},
    {"a field's object compared with null",
     [] { return static_cast<INode*>(Define("b", new bpType(kBool), On(FieldOfP(), "Eq", {Null()}))); }, 0},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Row's namespace; failures
// then show the row's name instead of raw bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class CallHolds : public CheckTest, public ::testing::WithParamInterface<Row> {
 protected:
  void SetUp() override {
    CheckTest::SetUp();
    saved = LogLevel;
    SetLogLevel(kLogInfo);
  }
  // GoogleTest also calls this when a fatal assertion ends the test early, so the changed log
  // level does not leak into later tests.
  void TearDown() override {
    SetLogLevel(saved);
    CheckTest::TearDown();
  }
  std::string Listing(ClassDef* cls, const FunctionDef* f) { return FunctionListing(cls, f); }
  x86GeneratorFactory factory;
  int32_t saved = 0;
};

// Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_P(CallHolds, TakenWhereTheCalleeCanDropTheHolder) {
  const Row& row = GetParam();
  ClassDef* node = Script("Node");
  // Field takes addresses, so these are named locals that live until the end of the test, past
  // code generation.
  const bpType nodeT = kNode, nodesT = kNodes;
  node->fields = {Field("v", &kInt), Field("n", &nodeT), Field("all", &nodesT), Field("s", &nodeT, nullptr, true)};
  FunctionDef* dispatched = Method("Dispatched", "Node", kInt, {}, Block({Return(Var("v"))}));
  dispatched->isVirtual = 1;
  // Drops shows why a hold matters: in p.n.Drops(p), h is p, so clearing h.n empties the very
  // field the receiver came from, and v is read from that receiver afterwards.
  node->functions = {Method("Drops", "Node", kInt, {Param("h", kNode)},
                            Block({Assign(Member(Var("h"), "n"), Null()), Return(Var("v"))})),
                     Method("Reads", "Node", kInt, {}, Block({Return(Member(Var("this"), "v"))})), dispatched,
                     Method("Self", "Node", kNode, {}, Block({Return(Var("this"))}))};
  ClassDef* host = Script("Host");
  INode* statement = row.statement();
  auto* weak = Define("w", new bpType(kNode), Var("p"));
  weak->refMode = 2;
  // The statement comes last because the rows name l and w, which must already be defined.
  FunctionDef* run = StaticFunction("Run", T(TypeKind::Void), {Param("p", kNode), Param("r", ClassT("Node", true))},
                                    Block({Define("l", new bpType(kNode), Var("p")), weak, statement}));
  host->functions = {
      StaticFunction("Use", kInt, {Param("a", kNode)}, Block({Return(Int(0))})),
      StaticFunction("Both", kInt, {Param("a", kNode), Param("b", kNode)}, Block({Return(Int(0))})),
      StaticFunction("Swap", kInt, {Param("a", kNode), Param("b", ClassT("Node", true))}, Block({Return(Int(0))})),
      run};
  Run({node, host});
  // Stops here on any reported error, so code is generated only for a script that checked without
  // messages.
  ASSERT_EQ(ErrorMessages(), std::vector<std::string>{}) << row.name;
  GenerateClassCode(node, factory);
  GenerateClassCode(host, factory);
  const std::string listing = Listing(host, run);
  // A hold: the value's own increment, kept as a temporary of the statement.
  EXPECT_EQ(Count(listing, "oIncref\noSaveTemp"), row.holds) << row.name << "\n" << listing;
}

// GoogleTest accepts only letters, digits and underscores, so "a static's object" becomes
// "a_static_s_object". Row names must still differ after this replacement. The cast is needed
// because isalnum is undefined for negative char values.
std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  std::string name;
  for (const char* c = info.param.name; *c != 0; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, CallHolds, ::testing::ValuesIn(kRows), RowName);

}  // namespace
}  // namespace call_holds_test
