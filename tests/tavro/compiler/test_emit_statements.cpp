// Emission of statements and control flow: golden lists and small
// programs run through the interpreter.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/interpreter_generator.h"
#include "tavro/compiler/statement_nodes.h"
#include "tavro/support/ir_listing.h"

namespace emit_statements_test {

namespace {

// A node whose code the test writes directly: stands for the expressions
// (operators, assignments) that are not under test here.
class CodeNode : public INode {
 public:
  // The flag goes on to INode: the default true suits nodes placed in a Block, while Below passes
  // false because it yields a value for a condition.
  explicit CodeNode(std::function<void(Generator&)> code, bool statement = true)
      : INode(kLocalNode, TokenSpan(), statement), code_(std::move(code)) {}
  // The ResultDest is ignored, so code that stands for an expression has to leave its value in E,
  // where the condition's jump looks for it.
  void Emit(Generator& gen, INode*, ResultDest&) override { code_(gen); }
  // Bool whatever the code computes, so that the node fits as a loop condition and as an operand
  // of And and Or.
  const bpType* GetType() const override { return &SharedType(TypeKind::Bool); }

 private:
  std::function<void(Generator&)> code_;
};

// The helpers return plain new objects that belong to the node they are put into. Deleting the
// root frees the tree, so a node must not be placed twice.
BoolNode* Bool(bool v) {
  auto* b = new BoolNode();
  b->value = v ? 1 : 0;
  return b;
}
IntNode* Int(int32_t v) {
  auto* n = new IntNode();
  n->value = v;
  return n;
}
BlockNode* Block(std::vector<INode*> statements) {
  auto* b = new BlockNode();
  b->statements = std::move(statements);
  return b;
}
// The type is a fresh bpType for this variable alone. A null init is allowed and emits a store of
// 0 for an int, as the golden row without initializer shows.
VarDefNode* Local(const std::string& name, TypeKind kind, INode* init) {
  return new VarDefNode(new bpType(kind), name, init, TokenSpan(), 0);
}
// Sets the declaration by hand, since the tests go straight to Emit. The declaration must have its
// slot before the use is emitted: either it is emitted earlier in the block or the test assigns
// the slot.
VarNode* Use(VarDefNode* v) {
  auto* n = new VarNode(v->name, TokenSpan(), true);
  n->declaration = v;
  return n;
}
// The name as an assignment target: a reference to the variable.
VarNode* Written(VarDefNode* v) {
  VarNode* n = Use(v);
  // The type is copied before isRef is set, so the mark stays on this one use and the declaration
  // keeps its plain type.
  n->type = *v->type;
  n->type.isRef = 1;
  n->isWritten = 1;
  return n;
}
FunctionDef* AssignMember() {
  // Static, so that the definition outlives the trees that point to it. The parameters are the
  // target, then the source.
  static FunctionDef assign("Assign", reinterpret_cast<TavroWord>(&AssignString), bpType(TypeKind::Void),
                            {bpType(TypeKind::String), bpType(TypeKind::String)});
  return &assign;
}

// i = i + 1 on an int local.
CodeNode* Increment(VarDefNode* v) {
  // The slot is read inside the lambda because the declaration gets it at emission, after this
  // node is built. The true arguments select the four-byte load and store that match an int.
  return new CodeNode([v](Generator& g) {
    g.EmitLoadLocal(v->slot, true);
    g.EmitInc();
    g.EmitSaveLocal(v->slot, true);
  });
}

// left op right as the checker leaves it: a call of the operator's native
// member with both operands as arguments.
FunctionCallNode* Logical(TavroWord (*op)(TavroWord, TavroWord), bool left, INode* right) {
  // Static for the same reason as in AssignMember. The right operand is not a plain argument when
  // it is emitted: it may have to stay unrun, which the rows with Increment on the right check.
  static FunctionDef andMember("And", reinterpret_cast<TavroWord>(&LogicalAnd), bpType(TypeKind::Bool),
                               {bpType(TypeKind::Bool), bpType(TypeKind::Bool)});
  static FunctionDef orMember("Or", reinterpret_cast<TavroWord>(&LogicalOr), bpType(TypeKind::Bool),
                              {bpType(TypeKind::Bool), bpType(TypeKind::Bool)});
  auto* access = new IndexNode(new VarNode("bool", TokenSpan(), true), new StringNode("And", TokenSpan()), TokenSpan(),
                               true);
  // The member decides between And and Or; the name in the access is the same for both.
  access->member = op == &LogicalAnd ? &andMember : &orMember;
  std::vector<INode*> args{Bool(left), right};
  return new FunctionCallNode(access, std::move(args), TokenSpan());
}
FunctionCallNode* Logical(TavroWord (*op)(TavroWord, TavroWord), bool left, bool right) {
  return Logical(op, left, Bool(right));
}

// The native takes one word, so the limit reaches it through this global. It is written when Below
// is emitted, not when the code runs. A program can therefore hold one limit at a time: a second
// Below with another limit would change the first one's comparison too.
TavroWord g_limit = 0;
// Compares the low 32 bits as signed numbers and returns exactly 1 or 0, which the oAnd 1 in front
// of a condition's jump leaves unchanged.
TavroWord BelowLimit(TavroWord i) { return static_cast<int32_t>(i) < static_cast<int32_t>(g_limit) ? 1 : 0; }
// i < limit
CodeNode* Below(VarDefNode* v, int32_t limit) {
  return new CodeNode(
      [v, limit](Generator& g) {
        g_limit = static_cast<TavroWord>(limit);
        g.EmitBeginCall();
        g.EmitLoadLocal(v->slot, true);
        g.EmitPush();
        g.EmitCall(reinterpret_cast<TavroWord>(&BelowLimit), 0);
      },
      false);
}

// Global because the release function receives nothing but the word to release. A test must set it
// to 0 before its run.
int32_t g_destroyed = 0;
TavroWord CountDestroy(TavroWord) {
  ++g_destroyed;
  return 0;
}

// while (i < 3) { i++; continue; n++; } return i or n.
BlockNode* ContinueLoop(bool returnRounds) {
  // i is raised before the continue and n after it, so three rounds end with i = 3 and n = 0. Were
  // the continue to fall through, n would be 3.
  VarDefNode* i = Local("i", TypeKind::Int, Int(0));
  VarDefNode* n = Local("n", TypeKind::Int, Int(0));
  auto* w = new WhileNode();
  w->condition = Below(i, 3);
  auto* skip = new ContinueNode();
  // The jump needs the loop it belongs to, and here the test supplies it. BreakNode works the same
  // way.
  skip->target = w;
  w->body = Block({Increment(i), skip, Increment(n)});
  return Block({i, n, w, new ReturnNode(Use(returnRounds ? i : n))});
}

// Takes ownership of the block. Emission comes first, then Generate turns the list into code, and
// CodeStart is valid to run after that. The generator stays alive during the run and the tree is
// freed last.
TavroWord RunBlock(BlockNode* block) {
  x86GeneratorFactory factory;
  InterpreterGenerator g(&factory);
  g.BeginScope();
  ResultDest none;
  block->Emit(g, nullptr, none);
  // Ends the code for a block that runs off its end without a return.
  g.Emit0(ir::oRet);
  g.EndScope();
  g.Generate(nullptr);
  const TavroWord result = Interpret(reinterpret_cast<TavroWord>(g.CodeStart())).e;
  delete block;
  return result;
}

TEST(EmitStatements, GoldenLists) {
  struct Row {
    const char* name;
    std::function<INode*()> make;
    std::string expected;
  } rows[] = {
      {"while", [] {
         // Label 0 is the exit, label 1 the condition and label 2 the top of the loop. The back
         // jump goes to 2, which here stands directly before 1.
         auto* w = new WhileNode();
         w->condition = Bool(true);
         w->body = Block({});
         return w;
       },
       "oNewLabel 0\noNewLabel 1\noNewLabel 2\noLabel 2\noLabel 1\noValue 1\noAnd 1\noAnd 1\noJmpIfFalse 0\n"
       "oScopeBegin\noScopeEnd\noJmpLabel 2\noLabel 0\n"},
      {"do-while", [] {
         // The labels keep their numbers, but 1 now stands between body and condition, so the body
         // runs before the first test.
         auto* w = new WhileNode();
         w->isDoWhile = 1;
         w->condition = Bool(false);
         w->body = Block({});
         return w;
       },
       "oNewLabel 0\noNewLabel 1\noNewLabel 2\noLabel 2\noScopeBegin\noScopeEnd\noLabel 1\noValue 0\noAnd 1\noAnd 1\n"
       "oJmpIfFalse 0\noJmpLabel 2\noLabel 0\n"},
      {"if without else", [] {
         auto* b = new BranchNode();
         b->condition = Bool(true);
         b->thenBlock = Block({});
         return b;
       },
       "oNewLabel 0\noScopeBegin\noValue 1\noAnd 1\noAnd 1\noJmpIfFalse 0\noScopeBegin\noScopeEnd\noLabel 0\noScopeEnd\n"},
      {"if with else", [] {
         // Label 1 starts the else part and label 0 is the end. The then part needs the jump to 0
         // or it would run on into the else part.
         auto* b = new BranchNode();
         b->condition = Bool(false);
         b->thenBlock = Block({});
         b->elseBlock = Block({});
         return b;
       },
       "oNewLabel 0\noNewLabel 1\noScopeBegin\noValue 0\noAnd 1\noAnd 1\noJmpIfFalse 1\noScopeBegin\noScopeEnd\n"
       "oJmpLabel 0\noLabel 1\noScopeBegin\noScopeEnd\noLabel 0\noScopeEnd\n"},
      {"for without condition or step", [] {
         // Without a condition no jump to label 0 is emitted, so nothing but a break could leave
         // this loop. Label 1 marks the place after the body where a step would stand.
         auto* f = new ForNode();
         f->body = Block({});
         return f;
       },
       "oNewLabel 0\noNewLabel 1\noNewLabel 2\noScopeBegin\noLabel 2\noScopeBegin\noScopeEnd\noLabel 1\noJmpLabel 2\n"
       "oLabel 0\noScopeEnd\n"},
      {"return of an int", [] { return new ReturnNode(Int(5)); }, "oValue 5\noRet\n"},
      {"return without value", [] { return new ReturnNode(); }, "oRet\n"},
      {"int local with initializer", [] { return Local("x", TypeKind::Int, Int(3)); }, "oValue 3\noSaveLocal4 0\n"},
      {"int local without initializer", [] { return Local("x", TypeKind::Int, nullptr); }, "oValue 0\noSaveLocal4 0\n"},
      // The declarations belong to no statement here; the last statement frees them.
      {"int assignment stores into the slot", [] {
         // The declaration itself is not emitted, so the test gives it a slot. A number other than
         // 0 shows that the store takes the slot from the variable.
         VarDefNode* x = Local("x", TypeKind::Int, nullptr);
         x->slot = 6;
         auto* assign = new AssignNode(Int(9), Written(x));
         // Emits no code and frees x while the block is being emitted. It has to come after the
         // assignment, whose emission still reads x. The block closes each of the two statements
         // with its own oReleaseTemps.
         return Block({assign, new CodeNode([x](Generator&) { delete x; })});
       },
       "oValue 9\noSaveLocal4 6\noReleaseTemps\noReleaseTemps\n"},
      {"string assignment calls the value class's Assign", [] {
         VarDefNode* x = Local("s", TypeKind::String, nullptr);
         x->slot = 4;
         VarDefNode* y = Local("t", TypeKind::String, nullptr);
         y->slot = 8;
         // Both strings are passed by address. Words are pushed last argument first, so the source
         // at slot 8 comes before the target at slot 4.
         auto* assign = new AssignNode(Use(y), Written(x));
         assign->assignFunction = AssignMember();
         return Block({assign, new CodeNode([x, y](Generator&) {
                         delete x;
                         delete y;
                       })});
       },
       "oBeginCall 2\noLoadLocalPtr 8\noPush\noLoadLocalPtr 4\noPush\noValuePtr " +
           std::to_string(reinterpret_cast<TavroWord>(&AssignString)) + "\noCallValue 0\noReleaseTemps\noReleaseTemps\n"},
  };
  // A fresh generator for each row makes labels and slots start at 0 again. The list is compared
  // as emitted, before any Generate.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    x86GeneratorFactory factory;
    InterpreterGenerator g(&factory);
    INode* node = r.make();
    ResultDest none;
    node->Emit(g, nullptr, none);
    EXPECT_EQ(tavro_test::IrListing(g.code), r.expected);
    delete node;
  }
}

TEST(EmitStatements, ProgramsThroughTheInterpreter) {
  struct Row {
    const char* name;
    std::function<BlockNode*()> make;
    TavroWord expected;
  } rows[] = {
      {"if takes the then part", [] {
         // The return of 3 after the branch would show that neither part had returned.
         auto* b = new BranchNode();
         b->condition = Bool(true);
         b->thenBlock = Block({new ReturnNode(Int(1))});
         b->elseBlock = Block({new ReturnNode(Int(2))});
         return Block({b, new ReturnNode(Int(3))});
       },
       1},
      {"if takes the else part", [] {
         auto* b = new BranchNode();
         b->condition = Bool(false);
         b->thenBlock = Block({new ReturnNode(Int(1))});
         b->elseBlock = Block({new ReturnNode(Int(2))});
         return Block({b, new ReturnNode(Int(3))});
       },
       2},
      {"while counts to its limit", [] {
         VarDefNode* i = Local("i", TypeKind::Int, Int(0));
         auto* w = new WhileNode();
         w->condition = Below(i, 5);
         w->body = Block({Increment(i)});
         return Block({i, w, new ReturnNode(Use(i))});
       },
       5},
      {"do-while runs once on a false condition", [] {
         VarDefNode* i = Local("i", TypeKind::Int, Int(0));
         auto* w = new WhileNode();
         w->isDoWhile = 1;
         w->condition = Bool(false);
         w->body = Block({Increment(i)});
         return Block({i, w, new ReturnNode(Use(i))});
       },
       1},
      {"for with a condition and a step", [] {
         // i starts at 2 and the loop stops at 6, so the body runs for 2, 3, 4 and 5 and n ends at
         // 4. The loop owns i through init, so i is not listed in the block as well.
         VarDefNode* i = Local("i", TypeKind::Int, Int(2));
         VarDefNode* n = Local("n", TypeKind::Int, Int(0));
         auto* f = new ForNode();
         f->init = {i};
         f->condition = Below(i, 6);
         f->step = Increment(i);
         f->body = Block({Increment(n)});
         return Block({n, f, new ReturnNode(Use(n))});
       },
       4},
      {"continue skips the rest of the body", [] { return ContinueLoop(false); }, 0},
      {"continue goes on with the next round", [] { return ContinueLoop(true); }, 3},
      {"assignment, then the variable is read", [] {
         // Increment reads the slot the assignment wrote: 41 + 1 = 42. A lost store would give 2.
         VarDefNode* i = Local("i", TypeKind::Int, Int(1));
         return Block({i, new AssignNode(Int(41), Written(i)), Increment(i), new ReturnNode(Use(i))});
       },
       42},
      {"true && false", [] { return Block({new ReturnNode(Logical(&LogicalAnd, true, false))}); }, 0},
      {"true && true", [] { return Block({new ReturnNode(Logical(&LogicalAnd, true, true))}); }, 1},
      {"false || true", [] { return Block({new ReturnNode(Logical(&LogicalOr, false, true))}); }, 1},
      {"false || false", [] { return Block({new ReturnNode(Logical(&LogicalOr, false, false))}); }, 0},
      {"false && x does not run x", [] {
         // The operand has a side effect, so i tells whether it ran. Passing both operands as
         // ordinary arguments would leave i at 1.
         VarDefNode* i = Local("i", TypeKind::Int, Int(0));
         return Block({i, Logical(&LogicalAnd, false, Increment(i)), new ReturnNode(Use(i))});
       },
       0},
      {"true && x runs x", [] {
         VarDefNode* i = Local("i", TypeKind::Int, Int(0));
         return Block({i, Logical(&LogicalAnd, true, Increment(i)), new ReturnNode(Use(i))});
       },
       1},
      {"true || x does not run x", [] {
         VarDefNode* i = Local("i", TypeKind::Int, Int(0));
         return Block({i, Logical(&LogicalOr, true, Increment(i)), new ReturnNode(Use(i))});
       },
       0},
      {"break leaves the innermost loop only", [] {
         // Each of the three outer rounds adds 1 to n and then breaks, skipping the second
         // Increment(n). Leaving both loops would give 1. The inner condition stays true, so the
         // break is the way out.
         VarDefNode* i = Local("i", TypeKind::Int, Int(0));
         VarDefNode* n = Local("n", TypeKind::Int, Int(0));
         auto* outer = new WhileNode();
         outer->condition = Below(i, 3);
         auto* inner = new WhileNode();
         inner->condition = Bool(true);
         auto* out = new BreakNode();
         out->target = inner;
         inner->body = Block({Increment(n), out, Increment(n)});
         outer->body = Block({Increment(i), inner});
         return Block({i, n, outer, new ReturnNode(Use(n))});
       },
       3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(RunBlock(r.make()), r.expected);
  }
}

// break from nested loops releases the locals of every scope it leaves.
TEST(EmitStatements, BreakReleasesTheLocalsOfTheScopesItLeaves) {
  // Lives on the stack of the test, which is enough because RunBlock deletes the tree that points
  // to it before it returns.
  ClassDef counted;
  counted.name = "Counted";
  counted.isValueType = 1;
  counted.structSize = 8;
  counted.destroyValue = &CountDestroy;
  // Declares a local of the counted class without initializer. Each call makes its own type
  // object, since each declaration gets one of its own.
  auto held = [&counted](const std::string& name) {
    auto* t = new bpType(TypeKind::Struct);
    t->name = "Counted";
    t->classDef = &counted;
    return new VarDefNode(t, name, nullptr, TokenSpan(), 0);
  };
  VarDefNode* i = Local("i", TypeKind::Int, Int(0));
  auto* outer = new WhileNode();
  outer->condition = Below(i, 4);
  auto* inner = new WhileNode();
  inner->condition = Bool(true);
  auto* out = new BreakNode();
  // The break stands in the inner body but targets the outer loop, so it leaves both body scopes:
  // b belongs to the inner one, a to the outer.
  out->target = outer;
  inner->body = Block({held("b"), Increment(i), out});
  outer->body = Block({held("a"), inner});
  g_destroyed = 0;
  // i is raised once before the break, hence 1. Releasing just the innermost scope would count 1
  // destroy instead of 2.
  EXPECT_EQ(RunBlock(Block({i, outer, new ReturnNode(Use(i))})), 1u);
  EXPECT_EQ(g_destroyed, 2);  // both a and b, once each
}

}  // namespace

}  // namespace emit_statements_test
