// Stored syntax trees: the byte layout of the node kinds, a round trip over a
// tree with every kind, damaged streams refused whole, trees the writer
// refuses, and the code-text wrapper.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/text/base64.h"
#include "support/log_capture.h"
#include "tavro/compiler/statement_nodes.h"
#include "tavro/compiler/tree_serialize.h"
#include "tavro/support/tree_builder.h"

namespace tree_serialize_test {

using namespace tavro_test;

namespace {

// Builds the string byte by byte, so zero bytes stay part of it, where a string literal would end
// at the first one.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(char(uint8_t(b)));
  return s;
}
// Four bytes, lowest first: I32(300) is 2c 01 00 00. Negative numbers are passed as their unsigned
// 32-bit value.
std::string I32(uint32_t v) { return B({int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)}); }
// Length first, then the characters, with no terminator: S("A") takes five bytes.
std::string S(const std::string& text) { return I32(uint32_t(text.size())) + text; }
// A type record with nothing in it: kind, argument count, a four-byte name length of 0 and the ref
// mark, 1 + 1 + 4 + 1 = 7 bytes.
const std::string kNoType(7, '\0');
// Stands in the place of a child that is not there, so that the fields after it keep their
// position.
const std::string kNone = B({0x64});

std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  // The unsigned char matters: a byte of 0x80 or above held in a signed char would print as eight
  // digits and not fit the buffer, which has room for two digits, a space and the terminator.
  for (unsigned char c : bytes) {
    snprintf(buf, sizeof buf, "%02x ", c);
    out += buf;
  }
  return out;
}

// A null node is allowed and gives the mark for an absent child. A failure is reported but does
// not stop the test, so the result may then be incomplete.
std::string Written(const INode* node) {
  std::string out, error;
  EXPECT_TRUE(WriteNode(node, out, error)) << error;
  return out;
}

// Reads one node that must take up all of `bytes`.
std::unique_ptr<INode> ReadWhole(const std::string& bytes) {
  size_t pos = 0;
  INode* node = nullptr;
  std::string error;
  // A null node is a proper result when the bytes hold an absent child, so success is judged by
  // the return value. The position must end at the last byte, or the reader and the layout
  // disagree about the length.
  EXPECT_TRUE(ReadNode(bytes, pos, node, error)) << error;
  EXPECT_EQ(pos, bytes.size());
  return std::unique_ptr<INode>(node);
}

// The 17-byte empty class A.
const std::string kClassA = B({0x08}) + S("A") + B({0, 0, 0, 0, 0, 0x64, 0x64, 0x64, 0x64, 0, 0});

RangeNode* Range(int32_t kind, INode* from, INode* to) {
  auto* r = new RangeNode();
  r->rangeKind = kind;
  r->from = from;
  r->to = to;
  return r;
}
TernaryNode* Ternary(INode* condition, INode* thenValue, INode* elseValue) {
  auto* t = new TernaryNode();
  t->condition = condition;
  t->thenValue = thenValue;
  t->elseValue = elseValue;
  return t;
}

TEST(StoredTree, ByteLayouts) {
  // The bytes are checked in both directions: the built tree must write them, and the tree read
  // from them must write them again.
  struct Row {
    const char* name;
    // A function and not a node, so each tree is built inside the loop, where a unique_ptr takes
    // it over at once.
    std::function<INode*()> make;
    std::string bytes;
  };
  const Row rows[] = {
      {"absent child", [] { return nullptr; }, kNone},
      {"empty list", [] { return Block({}); }, B({0x16, 0x00})},
      {"list of one empty entry", [] { return Block({nullptr}); }, B({0x16, 0x01, 0x64})},
      {"return without value", [] { return Return(); }, B({0x15, 0x64})},
      {"empty string", [] { return Str(""); }, B({0x09}) + I32(0) + B({0, 0})},
      {"absent type", [] { return Define("x", nullptr); }, B({0x0e}) + kNoType + S("x") + kNone + I32(0)},
      {"index without type arguments", [] { return Index(Var("a"), Int(1)); },
       B({0x00, 0x0f}) + S("a") + B({0, 0x0b}) + I32(1) + B({0, 0}) + I32(0)},
      {"range stores to before from", [] { return Range(1, Int(1), Int(2)); },
       B({0x1b}) + I32(1) + B({0x0b}) + I32(2) + B({0, 0x0b}) + I32(1) + B({0})},
      {"assignment stores value before target", [] { return Assign(Var("a"), Int(7)); },
       B({0x1f, 0x0b}) + I32(7) + B({0, 0x0f}) + S("a") + B({0})},
      {"conditional stores condition first", [] { return Ternary(Bool(true), Int(1), Int(2)); },
       B({0x24, 0x0a, 0x01, 0x0b}) + I32(1) + B({0, 0x0b}) + I32(2) + B({0})},
      {"reference variable",
       [] {
         VarNode* v = Var("a");
         v->isRef = 1;
         return v;
       },
       B({0x0f}) + S("a") + B({1})},
      {"type record", [] { return Param("p", ArrayT(T(TypeKind::Int), true)); },
       B({0x02, 14, 1, 5, 0}) + I32(0) + B({0}) + I32(0) + B({1}) + S("p")},
      {"empty class", [] { return Class("A"); }, kClassA},
  };
  // 1 for the kind, 5 for the name, 5 zero bytes, 4 absent children and 2 more zero bytes make 17.
  // The tests that cut or patch this class rely on that layout.
  ASSERT_EQ(kClassA.size(), 17u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<INode> node(row.make());
    EXPECT_EQ(Hex(Written(node.get())), Hex(row.bytes));
    std::unique_ptr<INode> read = ReadWhole(row.bytes);
    // Both are null in the row for the absent child and in no other.
    EXPECT_EQ(read == nullptr, node == nullptr);
    EXPECT_EQ(Hex(Written(read.get())), Hex(row.bytes));
  }
}

TEST(StoredTree, ReadingRules) {
  std::unique_ptr<INode> var = ReadWhole(B({0x0f}) + S("a") + B({1}));
  auto* v = static_cast<VarNode*>(var.get());
  EXPECT_EQ(v->isRef, 1);
  // Only the ref byte is stored. The reader derives isWritten from it, 1 here and 0 for the same
  // variable with a ref byte of 0 below, in line with what Clone gives.
  EXPECT_EQ(v->isWritten, 1);
  EXPECT_EQ(static_cast<VarNode*>(ReadWhole(B({0x0f}) + S("a") + B({0})).get())->isWritten, 0);

  std::unique_ptr<INode> cls = ReadWhole(kClassA);
  ASSERT_EQ(cls->kind, kClassDef);
  EXPECT_EQ(static_cast<ClassDef*>(cls.get())->isBuiltIn, 0);
  EXPECT_EQ(static_cast<ClassDef*>(cls.get())->name, "A");

  // The kinds with a type record of their own get one, even for an absent type.
  for (int kind : {kVarDefNode, kIsNode, kAsNode, kVariableDef}) {
    SCOPED_TRACE(kind);
    // The order inside the record depends on the kind: definitions and fields store the type
    // before the name, the "is" and "as" nodes store the name first.
    std::string bytes;
    if (kind == kVarDefNode) bytes = B({kind}) + kNoType + S("x") + kNone + I32(0);
    if (kind == kIsNode || kind == kAsNode) bytes = B({kind}) + S("x") + kNoType + kNone;
    if (kind == kVariableDef) bytes = B({kind}) + kNoType + S("x") + kNone + B({0}) + I32(0) + B({0});
    std::unique_ptr<INode> n = ReadWhole(bytes);
    // Must hold before the casts below, which do not check the class of the node.
    ASSERT_EQ(n->kind, kind);
    const bpType* t =
        kind == kVariableDef ? static_cast<VariableDef*>(n.get())->type : static_cast<VarDefNode*>(n.get())->type;
    // An absent type does not come back as null but as a Void record with an empty name, so code
    // that works on a read tree has to test for that and not for a null pointer.
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, TypeKind::Void);
    EXPECT_EQ(t->name, "");
  }
}

TEST(StoredTree, UnknownKindsAtTopLevel) {
  for (int kind : {42, 100, 255}) {
    SCOPED_TRACE(kind);
    std::vector<INode*> nodes;
    std::string error;
    // A top-level byte that starts no known node is passed over by itself, both before and after
    // the class. Value 100 is also the mark for an absent child, yet it adds no null entry to the
    // list.
    ASSERT_TRUE(ReadNodeStream(B({kind}) + kClassA + B({kind}), nodes, error)) << error;
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(static_cast<ClassDef*>(nodes[0])->name, "A");
    DeleteNodes(nodes);
  }
}

FunctionDef* Special(int32_t kind, const std::string& name) {
  auto* f = StaticFunction(name, T(TypeKind::Void), {}, Block({}));
  // Clears the static mark that comes with StaticFunction, so that specialKind alone says what the
  // function is.
  f->isStatic = 0;
  f->specialKind = kind;
  return f;
}

// A class whose members use every node kind and every stored field.
ClassDef* EveryKindClass() {
  // The caller owns the whole tree. Tests look up parts of it by index, so add new members at the
  // end of a list or adjust those tests.
  ClassDef* c = Class("Big", {"Base", "IFace"});
  c->templateParams = {"T", "U"};

  auto* iface = new IFunctionDef("Run", T(TypeKind::Int), {T(TypeKind::Float)});
  iface->params.push_back(Param("x", T(TypeKind::Float)));
  c->interfaceFunctions.push_back(iface);

  FieldDef* p = Property("Size", T(TypeKind::Int));
  // Every flag is set to 1, the opposite of the default, so one that gets lost shows up as a
  // difference.
  p->isVirtual = p->isOverride = p->isStatic = p->isAutoProperty = p->isReadOnly = 1;
  p->getter = StaticFunction("get_Size", T(TypeKind::Int), {}, Block({Return(Int(3))}));
  p->setter = StaticFunction("set_Size", T(TypeKind::Void), {Param("value", T(TypeKind::Int))}, Block({}));
  c->properties.push_back(p);

  const bpType intType(TypeKind::Int);
  VariableDef* count = Field("count", &intType, Int(5), true);
  count->refMode = 2;
  count->isConstructorParam = 1;
  c->fields.push_back(count);
  // Has no type, which covers the stored form of a field whose type is left to its initializer.
  c->fields.push_back(Field("inferred", nullptr, Double(0.25)));

  // Expressions.
  auto* lambda = Lambda({Param("a", T(TypeKind::Int))}, Block({Return(Var("a"))}));
  lambda->captures.push_back(new bpCapture("k", true, 1));
  lambda->returnType = T(TypeKind::Int);
  NewNode* made = New(ClassT("Point", true), {Int(1)});
  made->initializers.push_back({"y", Float(2.5f)});
  auto* anon = new NewClassNode();
  anon->classDef = Class("Anon");
  StringNode* text = Str("x=");
  text->parts = {Var("x"), Str(" end")};
  text->formats = {"%d", ""};
  IntNode* asFloat = Int(-4);
  asFloat->isFloat = 1;
  IndexNode* generic = Member(Var("list"), "Get");
  // The second argument nests a record inside a record and ends in a ref class type, so names,
  // counts and ref marks are tested below the first level too.
  generic->typeArguments = {T(TypeKind::Int), MapT(T(TypeKind::String), ClassT("Q", true))};
  auto* local = new LocalNode();
  auto* map = new MapConstructor();
  map->keys = {Str("k"), Str("l")};
  map->values = {Double(2.5), Long(-7)};
  auto* array = new ArrayConstructor();
  // A written null and an absent element are different things: the first is a node of its own, the
  // second just the mark for no child.
  array->elements = {Int(1), Null(), nullptr};
  auto* isTest = new IsNode();
  isTest->name = "s";
  isTest->type = new bpType(ClassT("S"));
  isTest->initializer = Var("o");
  auto* conversion = new AsNode();
  conversion->type = new bpType(T(TypeKind::Float));
  conversion->initializer = Char('z');
  auto* opt = new OptNode();
  opt->value = Var("maybe");
  opt->fallback = Null();
  VarNode* refArg = Var("out");
  refArg->isRef = 1;

  // Statements.
  auto* forLoop = new ForNode();
  forLoop->init = {Define("i", new bpType(T(TypeKind::Int)), Int(0))};
  forLoop->condition = Var("i");
  forLoop->step = Assign(Var("i"), Int(1));
  forLoop->body = Block({new BreakNode()});
  auto* each = new ForeachNode();
  each->variable = "e";
  each->collection = Range(2, Int(0), Int(9));
  each->body = Block({new ContinueNode()});
  auto* sw = new SwitchNode();
  sw->subject = Var("x");
  // Needs more than 32 bits. The cast comes before the shift, because shifting a 32-bit int by 40
  // is undefined.
  sw->caseValues = {{Int(1), Char('a')}, {Long(int64_t(1) << 40)}};
  sw->caseBodies = {Block({}), Block({Return()})};
  sw->defaultBody = Block({new BreakNode()});
  VarDefNode* defined = Define("v", new bpType(ArrayT(T(TypeKind::Int))), array);
  defined->refMode = 1;

  // Ten entries, with the call at index 7 and the absent statement at index 8. The round trip test
  // relies on both positions.
  BlockNode* body = Block({
      defined,
      Assign(Var("m"), map),
      If(isTest, Block({new BreakNode()}), Block({new ContinueNode()})),
      While(Bool(false), Block({}), true),
      forLoop,
      each,
      sw,
      Call(generic, {lambda, made, anon, text, asFloat, local, refArg, Index(Var("m"), Str("k"))}),
      nullptr,
      Return(Ternary(opt, Float(1.5f), conversion)),
  });
  FunctionDef* go = Method("Go", "Big", T(TypeKind::Int), {Param("x", T(TypeKind::Int))}, body);
  go->isVirtual = 1;
  go->isOverride = 1;
  go->templateParams = {"V"};
  c->functions.push_back(go);

  FunctionDef* ctor = Special(kConstructor, "Big");
  ctor->constructorCalls.push_back({"Base", {Int(1), Str("b")}});
  // A call without arguments beside one with two, so an empty list is stored between other data.
  ctor->constructorCalls.push_back({"this", {}});
  c->constructors = new OverloadNode(ctor);
  c->destructor = Special(kDestructor, "~Big");
  c->staticConstructor = Special(kStaticConstructor, "Big");
  c->staticDestructor = Special(kStaticDestructor, "~Big");
  return c;
}

// Stands beside the class at the top level, which is how the round trip covers the one kind that
// EveryKindClass does not contain.
ExtensionDef* Extension() {
  auto* e = new ExtensionDef();
  e->name = "Array";
  e->functions.push_back(StaticFunction("Twice", T(TypeKind::Int), {Param("n", T(TypeKind::Int))}, Block({})));
  return e;
}

std::string EveryKindStream() {
  // Holds the tree just long enough to write it, since the callers need nothing but the bytes.
  std::unique_ptr<INode> c(EveryKindClass());
  return Written(c.get());
}

TEST(StoredTree, RoundTripOverEveryKind) {
  std::vector<INode*> tree = {EveryKindClass(), Extension()};
  std::string first, error;
  ASSERT_TRUE(WriteNodeStream(tree, first, error)) << error;
  // The originals go before anything is read, so the trees read back cannot lean on them.
  DeleteNodes(tree);

  std::vector<INode*> read;
  ASSERT_TRUE(ReadNodeStream(first, read, error)) << error;
  ASSERT_EQ(read.size(), 2u);
  std::set<int> kinds;
  for (INode* n : read) n->Traverse(nullptr, [&](INode*, INode* node) { kinds.insert(node->kind); });
  // Raising kLastNodeKind makes this fail until a node of the new kind is added to the tree. It
  // has to sit where Traverse goes: a switch subject, for one, is not visited and would not count.
  for (int k = 0; k <= kLastNodeKind; ++k) EXPECT_TRUE(kinds.count(k)) << "kind " << k << " missing";

  // The writer writes every stored field, so equal bytes mean equal fields.
  std::string second;
  ASSERT_TRUE(WriteNodeStream(read, second, error)) << error;
  EXPECT_EQ(Hex(second), Hex(first));

  // Equal bytes would not show a field that the writer leaves out, so some values are also
  // compared with what EveryKindClass put in.
  auto* c = static_cast<ClassDef*>(read[0]);
  EXPECT_EQ(c->baseNames, (std::vector<std::string>{"Base", "IFace"}));
  ASSERT_EQ(c->fields.size(), 2u);
  EXPECT_EQ(c->fields[0]->refMode, 2);
  EXPECT_EQ(c->fields[0]->type->kind, TypeKind::Int);
  ASSERT_EQ(c->constructors->functions.size(), 1u);
  const FunctionDef* ctor = c->constructors->functions[0];
  ASSERT_EQ(ctor->constructorCalls.size(), 2u);
  EXPECT_EQ(ctor->constructorCalls[0].name, "Base");
  EXPECT_EQ(ctor->constructorCalls[0].arguments.size(), 2u);
  EXPECT_EQ(c->staticDestructor->specialKind, kStaticDestructor);
  const BlockNode* body = c->functions[0]->body;
  ASSERT_EQ(body->statements.size(), 10u);
  EXPECT_EQ(body->statements[8], nullptr);
  auto* call = static_cast<FunctionCallNode*>(body->statements[7]);
  auto* generic = static_cast<IndexNode*>(call->callee);
  EXPECT_EQ(generic->isMember, 1);
  ASSERT_EQ(generic->typeArguments.size(), 2u);
  EXPECT_EQ(generic->typeArguments[1].ToString(false), MapT(T(TypeKind::String), ClassT("Q", true)).ToString(false));
  // 2.5 has an exact binary form, so comparing for equality is sound.
  EXPECT_EQ(static_cast<FloatNode*>(static_cast<NewNode*>(call->arguments[1])->initializers[0].value)->value, 2.5f);
  DeleteNodes(read);
}

TEST(StoredTree, LoweredStringAndClosureWriteTheirSource) {
  // A lowered interpolation stores the wrapped expression, not its conversion call.
  StringNode* lowered = Str("n=");
  lowered->parts = {Call(Member(Var("n"), "ToString"), {}), Str("!")};
  // The first part is marked as wrapped, so the writer looks through the ToString call to the
  // object it is called on and stores Var("n"). The second part is stored unchanged.
  lowered->wrapped = {true, false};
  lowered->isLowered = 1;
  std::unique_ptr<INode> loweredOwner(lowered);
  StringNode* plain = Str("n=");
  plain->parts = {Var("n"), Str("!")};
  std::unique_ptr<INode> plainOwner(plain);
  EXPECT_EQ(Hex(Written(lowered)), Hex(Written(plain)));
  // The wrapped marks remain but count only together with isLowered, so now the call itself is
  // written.
  lowered->isLowered = 0;  // not lowered: the parts are written as they stand
  EXPECT_NE(Hex(Written(lowered)), Hex(Written(plain)));

  // A closure stores the body of the copy its class's "Call" calls.
  std::unique_ptr<ClassDef> closure(Class("closure"));
  auto* copy = Lambda({}, Block({Return(Int(42))}));
  // Stands in front of "Call", so that taking the first function of the class would give the wrong
  // body.
  closure->functions.push_back(StaticFunction("other", T(TypeKind::Void), {}, Block({})));
  closure->functions.push_back(StaticFunction("Call", T(TypeKind::Int), {}, Block({Return(Call(copy, {}))})));
  std::unique_ptr<FunctionNode> lambda(Lambda({}, Block({Return(Var("rewritten"))})));
  std::unique_ptr<FunctionNode> source(Lambda({}, Block({Return(Int(42))})));
  // Written before the closure class is attached, when the lambda still stores its own body, the
  // one returning "rewritten".
  const std::string own = Written(lambda.get());
  // The lambda only borrows the class, which is declared first and so outlives it. From here on,
  // the body returning 42 is what gets stored, found through "Call", its return and the call in
  // it.
  lambda->closureClass = closure.get();
  EXPECT_EQ(Hex(Written(lambda.get())), Hex(Written(source.get())));
  EXPECT_NE(Hex(own), Hex(Written(source.get())));
}

// Every read below must fail, leave nothing behind and log nothing.
void ExpectRefused(const std::string& bytes, const std::string& what) {
  SCOPED_TRACE(what);
  // One entry is there beforehand. A refused read must leave the list as it was, so the size has
  // to be 1 afterwards even if some nodes had been read before the damage.
  std::vector<INode*> nodes = {nullptr};
  std::string error;
  EXPECT_FALSE(ReadNodeStream(bytes, nodes, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(nodes.size(), 1u);
}

TEST(StoredTree, CutStreamsAreRefused) {
  TLogCapture log;
  for (const std::string& stream : {kClassA, EveryKindStream()}) {
    // Both streams hold a single top-level node, so each shorter piece ends inside it. With two
    // nodes, a cut between them would leave a stream that reads. For kClassA the loop makes 16
    // cuts.
    for (size_t cut = 1; cut < stream.size(); ++cut) ExpectRefused(stream.substr(0, cut), std::to_string(cut));
  }
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
}

// Overwrites bytes in place and keeps the length, so everything after them stays at its offset.
std::string WithBytes(std::string s, size_t at, const std::string& bytes) { return s.replace(at, bytes.size(), bytes); }

TEST(StoredTree, HugeCountsAndLengthsAreRefused) {
  TLogCapture log;
  const std::string ones = I32(0xFFFFFFFF);
  // An index expression ends with its four-byte type-argument count, so size() - 4 is where that
  // count starts.
  const std::string index = Written(std::unique_ptr<INode>(Index(Var("a"), Int(1))).get());
  // Offset 1 is the name length, directly after the kind byte.
  ExpectRefused(WithBytes(kClassA, 1, ones), "class name length");
  ExpectRefused(WithBytes(index, index.size() - 4, ones), "type-argument count");
  // All ones could be read as -1 and caught by a sign test. 0x7FFFFFFF is the largest positive
  // 32-bit value and must be refused because the stream is far too short for it.
  ExpectRefused(WithBytes(index, index.size() - 4, I32(0x7FFFFFFF)), "large type-argument count");
  // Claims 255 entries where only one follows. Counts in node lists take a single byte, so this is
  // the largest one possible.
  ExpectRefused(B({0x16, 0xFF, 0x64}), "node-list count");
  ExpectRefused(B({0x02, 14, 0xFF}) + kNoType + S("p"), "type-argument count byte");
  ExpectRefused(B({0x08}) + S("A") + B({0, 0, 0, 0, 0, 0x64, 0x64, 0x64, 0x64, 0xFF, 0}), "string-list count");
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
}

// The stored forms of the nodes with typed children, put together by hand so
// that any child can stand in a field.
std::string FunctionBytes(const std::string& params, const std::string& body) {
  // Both arguments are finished bytes: params begins with its count byte, and body is a block or
  // kNone. The rest describes a function without a return type.
  return B({0x04}) + I32(uint32_t(-1)) + S("f") + B({0, 0, 0}) + params + B({0, 0}) + kNoType + body;
}
std::string ClassBytes(const std::string& lists, const std::string& specials) {
  // The lists are interface functions, properties, fields and functions, each with its count byte.
  // The specials are constructors, destructor, static constructor and static destructor, each a
  // node or kNone.
  return B({0x08}) + S("C") + B({0}) + lists + specials + B({0, 0});
}

TEST(StoredTree, WrongKindChildrenAreRefused) {
  TLogCapture log;
  const std::string wrong = B({0x1c});  // a NullNode
  const std::string function = FunctionBytes(B({0}), kNone);
  const std::string block = B({0x16, 0});
  const std::string param = B({0x02}) + kNoType + S("p");
  const std::string noSpecials = kNone + kNone + kNone + kNone;
  // The start of a property only. A getter and a setter, or kNone for each, must follow before the
  // record is complete.
  const std::string field = B({0x06}) + kNoType + S("p") + B({0, 0, 0, 0, 0});
  // The two forms differ in one place: a child of the wrong kind, an absent child that is
  // required, or a count that does not match its partner list. Because the good form reads, the
  // refusal must come from that difference.
  struct Row {
    const char* name;
    std::string good;
    std::string bad;
  };
  const Row rows[] = {
      {"function body", FunctionBytes(B({0}), block), FunctionBytes(B({0}), wrong)},
      {"function params", FunctionBytes(B({1}) + param, kNone), FunctionBytes(B({1}) + wrong, kNone)},
      {"absent function param", FunctionBytes(B({1}) + param, kNone), FunctionBytes(B({1}) + kNone, kNone)},
      {"interface params", B({0x07}) + S("f") + B({1}) + param + kNoType,
       B({0x07}) + S("f") + B({1}) + wrong + kNoType},
      {"interface functions", ClassBytes(B({1}) + B({0x07}) + S("f") + B({0}) + kNoType + B({0, 0, 0}), noSpecials),
       ClassBytes(B({1}) + wrong + B({0, 0, 0}), noSpecials)},
      {"properties", ClassBytes(B({0, 1}) + field + kNone + kNone + B({0, 0}), noSpecials),
       ClassBytes(B({0, 1}) + wrong + B({0, 0}), noSpecials)},
      {"fields", ClassBytes(B({0, 0, 1, 0x05}) + kNoType + S("v") + kNone + B({0}) + I32(0) + B({0, 0}), noSpecials),
       ClassBytes(B({0, 0, 1}) + wrong + B({0}), noSpecials)},
      {"functions", ClassBytes(B({0, 0, 0, 1}) + function, noSpecials),
       ClassBytes(B({0, 0, 0, 1}) + wrong, noSpecials)},
      {"constructors", ClassBytes(B({0, 0, 0, 0}), B({0x03, 0}) + kNone + kNone + kNone),
       ClassBytes(B({0, 0, 0, 0}), function + kNone + kNone + kNone)},
      {"destructor", ClassBytes(B({0, 0, 0, 0}), kNone + function + kNone + kNone),
       ClassBytes(B({0, 0, 0, 0}), kNone + wrong + kNone + kNone)},
      {"static constructor", ClassBytes(B({0, 0, 0, 0}), kNone + kNone + function + kNone),
       ClassBytes(B({0, 0, 0, 0}), kNone + kNone + wrong + kNone)},
      {"static destructor", ClassBytes(B({0, 0, 0, 0}), kNone + kNone + kNone + function),
       ClassBytes(B({0, 0, 0, 0}), kNone + kNone + kNone + wrong)},
      {"getter", field + function + kNone, field + wrong + kNone},
      {"setter", field + kNone + function, field + kNone + wrong},
      {"overloads", B({0x03, 1}) + function, B({0x03, 1}) + wrong},
      {"extension functions", B({0x28}) + S("E") + B({1}) + function, B({0x28}) + S("E") + B({1}) + wrong},
      {"lambda params", B({0x11}) + kNone + B({1}) + param + B({0}) + kNoType,
       B({0x11}) + kNone + B({1}) + wrong + B({0}) + kNoType},
      {"lambda captures", B({0x11}) + kNone + B({0, 1, 0x01}) + S("c") + B({0}) + I32(0) + kNoType,
       B({0x11}) + kNone + B({0, 1}) + wrong + kNoType},
      {"case bodies", B({0x12}) + kNone + B({1, 0, 1}) + block + kNone,
       B({0x12}) + kNone + B({1, 0, 1}) + wrong + kNone},
      {"case bodies of another count", B({0x12}) + kNone + B({1, 0, 1}) + block + kNone,
       B({0x12}) + kNone + B({1, 0, 0}) + kNone},
      {"default body", B({0x12}) + kNone + B({0, 0}) + block, B({0x12}) + kNone + B({0, 0}) + wrong},
      {"then block", B({0x1a}) + kNone + block + kNone, B({0x1a}) + kNone + wrong + kNone},
      {"else block", B({0x1a}) + kNone + kNone + block, B({0x1a}) + kNone + kNone + wrong},
      {"class expression", B({0x25}) + kClassA, B({0x25}) + wrong},
      {"member key", B({0x00}) + kNone + B({0x09}) + S("m") + B({0, 0, 1}) + I32(0),
       B({0x00}) + kNone + B({0x0f}) + S("m") + B({0, 1}) + I32(0)},
      {"absent member key", B({0x00}) + kNone + B({0x09}) + S("m") + B({0, 0, 1}) + I32(0),
       B({0x00}) + kNone + kNone + B({1}) + I32(0)},
      {"map keys and values of another count", B({0x13, 1, 0x1c, 1, 0x1c}), B({0x13, 1, 0x1c, 0})},
      {"absent initializer value", B({0x21}) + kNoType + B({0, 1}) + S("x") + wrong,
       B({0x21}) + kNoType + B({0, 1}) + S("x") + kNone},
      {"absent constructor-call argument",
       B({0x04}) + I32(0) + S("f") + B({0, 0, 0, 0, 1}) + S("Base") + B({1}) + wrong + B({0}) + kNoType + kNone,
       B({0x04}) + I32(0) + S("f") + B({0, 0, 0, 0, 1}) + S("Base") + B({1}) + kNone + B({0}) + kNoType + kNone},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ReadWhole(row.good);  // the same layout with a child of the right kind reads
    ExpectRefused(row.bad, row.name);
  }
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
}

TEST(StoredTree, NestingLimit) {
  // Each byte opens a return whose value is the next one, and the last has no value. The closing
  // mark does not count as a level.
  auto chain = [](int depth) { return std::string(size_t(depth), char(0x15)) + kNone; };
  std::unique_ptr<INode> deepest = ReadWhole(chain(kMaxStoredDepth));
  EXPECT_EQ(Written(deepest.get()), chain(kMaxStoredDepth));
  ExpectRefused(chain(kMaxStoredDepth + 1), "returns");
  // Type records count towards the same limit: a parameter's array of arrays.
  auto deepType = [](int depth) {
    std::string type;
    // Opens one array type per level, each with a single argument. The loop after the innermost
    // empty type closes them again with an empty name and no ref mark.
    for (int i = 0; i < depth; ++i) type += B({14, 1});
    type += kNoType;
    for (int i = 0; i < depth; ++i) type += I32(0) + B({0});
    return B({0x02}) + type + S("p");
  };
  // The parameter and the innermost type add two levels to the arrays, so kMaxStoredDepth - 2
  // arrays reach the limit exactly and one more goes past it.
  ReadWhole(deepType(kMaxStoredDepth - 2));
  ExpectRefused(deepType(kMaxStoredDepth - 1), "types");
}

TEST(StoredTree, WriterRefusesWhatCannotReadBack) {
  struct Row {
    const char* name;
    std::function<INode*()> make;
  };
  const Row rows[] = {
      {"256 statements",
       [] {
         std::vector<INode*> s;
         // A list count takes one byte, so 256 would come out as 0 and the entries would be read
         // as something else. The writer has to refuse it.
         for (int i = 0; i < 256; ++i) s.push_back(Null());
         return Block(s);
       }},
      {"256 base names", [] { return Class("A", std::vector<std::string>(256, "B")); }},
      {"256 type arguments",
       [] {
         bpType t(TypeKind::Func);
         t.args.resize(256);
         return Param("p", t);
       }},
      {"nesting beyond the limit",
       [] {
         INode* n = nullptr;
         // Runs kMaxStoredDepth + 1 times because of the <=, one return more than the reader
         // accepts.
         for (int i = 0; i <= kMaxStoredDepth; ++i) n = Return(n);
         return n;
       }},
      {"absent initializer value",
       [] {
         NewNode* n = New(ClassT("P"));
         // The reader refuses an initializer without a value, as WrongKindChildrenAreRefused
         // shows, so the writer must not produce one. The same goes for the missing argument in
         // the next row.
         n->initializers.push_back({"x", nullptr});
         return n;
       }},
      {"absent constructor-call argument",
       [] {
         FunctionDef* f = Special(kConstructor, "A");
         f->constructorCalls.push_back({"Base", {Int(1), nullptr}});
         return f;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<INode> node(row.make());
    std::string out, error;
    EXPECT_FALSE(WriteNode(node.get(), out, error));
    EXPECT_FALSE(error.empty());
  }

  // 255 entries are the most a list holds, and they read back.
  std::vector<INode*> most;
  // Each entry holds its own index, so finding 254 in the last place shows that none was lost or
  // moved.
  for (int i = 0; i < 255; ++i) most.push_back(Int(i));
  std::unique_ptr<INode> block(Block(most));
  std::unique_ptr<INode> read = ReadWhole(Written(block.get()));
  ASSERT_EQ(static_cast<BlockNode*>(read.get())->statements.size(), 255u);
  EXPECT_EQ(static_cast<IntNode*>(static_cast<BlockNode*>(read.get())->statements[254])->value, 254);
}

// Builds a code text by hand: the mark, then the Base64 form of the length and the zlib data. The
// length is a parameter of its own, so that a test can state a wrong one.
std::string Packed(uint32_t length, const std::string& zlibData) {
  return "#" + Base64Encode((I32(length) + zlibData).data(), int32_t(4 + zlibData.size()));
}
// The zlib data of a code text.
std::string ZlibOf(const std::string& stream) {
  // Undoes the wrapper step by step: substr(1) drops the leading #, and substr(4) drops the length
  // in front of the zlib data.
  const std::string packed = Base64Decode(PackCodeText(stream).substr(1));
  return packed.substr(4);
}

TEST(CodeText, BothWays) {
  std::mt19937 random(7);
  for (size_t size : {size_t(0), size_t(1), size_t(17), size_t(5000), size_t(200000)}) {
    SCOPED_TRACE(size);
    std::string stream(size, '\0');
    for (char& c : stream) c = char(random() % 7);  // compressible, with zero bytes
    const std::string text = PackCodeText(stream);
    ASSERT_EQ(text[0], '#');
    // Filled beforehand so that size 0 tests something: an unpacked empty stream must replace the
    // old content with nothing.
    std::string back = "unchanged";
    ASSERT_EQ(UnpackCodeText(text, back), CodeTextResult::kUnpacked);
    EXPECT_EQ(back, stream);
  }
  // The length leads the packed data, little-endian.
  const std::string packed = Base64Decode(PackCodeText(std::string(300, 'x')).substr(1));
  // 300 is 0x12c, so the lowest byte, 2c, comes first and 01 second.
  EXPECT_EQ(Hex(packed.substr(0, 4)), Hex(B({0x2c, 0x01, 0, 0})));
}

TEST(CodeText, DamageIsRefused) {
  TLogCapture log;
  const std::string stream = kClassA + kClassA;
  const std::string zlib = ZlibOf(stream);
  // Two classes of 17 bytes, so 34. The rows below also try 35 and 33, since the stated length
  // must match the inflated one exactly.
  const uint32_t n = uint32_t(stream.size());
  std::string flipped = zlib;
  flipped[flipped.size() / 2] ^= 0x55;
  flipped[flipped.size() - 1] ^= 0x55;  // the check sum, should the middle still inflate
  struct Row {
    const char* name;
    std::string text;
    // The leading # decides between the two failures: without it the text is not a code text at
    // all, and with it whatever cannot be unpacked is damaged.
    CodeTextResult result;
  };
  const Row rows[] = {
      {"empty text", "", CodeTextResult::kNoCode},
      {"no leading #", Packed(n, zlib).substr(1), CodeTextResult::kNoCode},
      {"# alone", "#", CodeTextResult::kDamaged},
      {"bad Base64", "#!!!!!!!!!!!!", CodeTextResult::kDamaged},
      {"short data", "#" + Base64Encode("abc", 3), CodeTextResult::kDamaged},
      {"length only", Packed(0, ""), CodeTextResult::kDamaged},
      {"length above the inflate ratio", Packed(0xFFFFFFFF, zlib), CodeTextResult::kDamaged},
      {"length larger than the stream", Packed(n + 1, zlib), CodeTextResult::kDamaged},
      {"length smaller than the stream", Packed(n - 1, zlib), CodeTextResult::kDamaged},
      {"inflate comes up short", Packed(n, zlib.substr(0, zlib.size() / 2)), CodeTextResult::kDamaged},
      {"damaged zlib data", Packed(n, flipped), CodeTextResult::kDamaged},
      {"whole", Packed(n, zlib), CodeTextResult::kUnpacked},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string out = "unchanged";
    const CodeTextResult result = UnpackCodeText(row.text, out);
    EXPECT_EQ(int(result), int(row.result));
    // The output may change only on success. After a failure the caller still has its old text.
    EXPECT_EQ(out, result == CodeTextResult::kUnpacked ? stream : "unchanged");
  }
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
}

TEST(CodeText, ReadsNodesAndRefusesDamagedBlocksWhole) {
  std::unique_ptr<INode> tree(EveryKindClass());
  std::unique_ptr<INode> ext(Extension());
  const std::string text = CodeText({tree.get(), ext.get()});
  ASSERT_FALSE(text.empty());
  std::vector<INode*> nodes;
  ASSERT_EQ(ReadCodeText(text, nodes), CodeTextResult::kUnpacked);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0]->kind, kClassDef);
  EXPECT_EQ(nodes[1]->kind, kExtensionDef);
  // Empties the list as well as deleting the nodes, which the count of 1 further down depends on.
  DeleteNodes(nodes);

  // A block whose stream inflates but does not read is reported like one that does not inflate.
  const std::string stream = kClassA + EveryKindStream();
  // Only the last byte is missing, so the first class is still complete. It must not be handed
  // over on its own when the second one fails.
  const std::string cut = stream.substr(0, stream.size() - 1);
  // An entry from before the call, to show that a damaged block neither adds to the list nor
  // clears it.
  nodes.push_back(nullptr);
  EXPECT_EQ(ReadCodeText(PackCodeText(cut), nodes), CodeTextResult::kDamaged);
  EXPECT_EQ(nodes.size(), 1u);
  EXPECT_EQ(ReadCodeText("plain text", nodes), CodeTextResult::kNoCode);

  std::unique_ptr<INode> tooWide(Class("W", std::vector<std::string>(256, "B")));
  // 256 base names do not fit the one-byte count. CodeText has no error output and reports the
  // refusal as an empty text, so callers have to test for that.
  EXPECT_EQ(CodeText({tooWide.get()}), "");
}

}  // namespace

}  // namespace tree_serialize_test
