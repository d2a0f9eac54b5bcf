/*
 * Builds the syntax trees of a small Tavro library directly in C++, without parsing any source:
 * the extension Array, with its generic list and sort functions, and the class Random, a number
 * generator that subtracts entries of a table. Short factory functions make the types,
 * expressions, statements and declarations, and the library functions are nested calls of them.
 * BuildLibraryNodes returns the two roots, BuildLibraryText turns them into the stored code text
 * and deletes them, and LibrarySource wraps that text in a C++ source. Names inside the trees are
 * plain strings, so a misspelt variable or function name is not caught when this code is compiled.
 */
#include "library_tree.h"

#include "tavro/compiler/statement_nodes.h"
#include "tavro/compiler/tree_serialize.h"

namespace {

// Types.
const bpType kInt(TypeKind::Int);
const bpType kBool(TypeKind::Bool);
const bpType kVoid(TypeKind::Void);
const bpType kDouble(TypeKind::Double);
// Serves for classes ("Random") and for type parameters ("T") alike; only the name is kept.
bpType Named(const std::string& name) { return bpType(name, 0); }
bpType ArrayOf(const bpType& element) { return bpType(TypeKind::Array, element); }
bpType MapOf(const bpType& key, const bpType& value) { return bpType(TypeKind::Map, key, value); }
// Func<A, ..., R>: the parameter types, then the result.
bpType Func(std::vector<bpType> args) {
  // Func({kT, kT, kBool}) is thus a function that takes two T and gives a bool, and Func({kInt,
  // kInt, kVoid}) one that takes two ints and gives nothing.
  bpType t(TypeKind::Func);
  t.args = std::move(args);
  return t;
}

// Expressions.
IntNode* Int(int32_t value) {
  auto* n = new IntNode();
  n->value = value;
  return n;
}
BoolNode* Bool(bool value) {
  auto* n = new BoolNode();
  n->value = value ? 1 : 0;
  return n;
}
DoubleNode* Double(double value) {
  auto* n = new DoubleNode();
  n->value = value;
  return n;
}
NullNode* Null() { return new NullNode(); }
// The name may be a local, a parameter, a field, a type parameter or a type such as "int" or
// "Math"; nothing is resolved here.
VarNode* Var(const std::string& name) { return new VarNode(name, TokenSpan(), false); }
// A member access is an index node whose key is the name as a string; the final true sets it apart
// from the element access a[key] that At builds with false.
IndexNode* Member(INode* object, const std::string& name) {
  return new IndexNode(object, new StringNode(name, TokenSpan()), TokenSpan(), true);
}
IndexNode* At(const std::string& array, INode* key) { return new IndexNode(Var(array), key, TokenSpan(), false); }
// A string given as key is the name of a variable: At("list", "i") is list[i], not the element
// under the text "i".
IndexNode* At(const std::string& array, const std::string& key) { return At(array, Var(key)); }
FunctionCallNode* Call(INode* callee, std::vector<INode*> args) {
  return new FunctionCallNode(callee, std::move(args), TokenSpan());
}
FunctionCallNode* Invoke(const std::string& closure, std::vector<INode*> args) { return Call(Var(closure), std::move(args)); }
// receiver.name(args): a member call, operators included ("Add", "Le", ...).
FunctionCallNode* On(INode* receiver, const std::string& name, std::vector<INode*> args = {}) {
  return Call(Member(receiver, name), std::move(args));
}
// "Le" is < and "Leq" is <=, "Ge" is > and "Geq" is >=; taking "Le" for <= would shift loop bounds
// by one. In the overloads below, a string operand names a variable.
FunctionCallNode* Op(INode* left, const std::string& op, INode* right) { return On(left, op, {right}); }
FunctionCallNode* Op(INode* left, const std::string& op, const std::string& right) { return Op(left, op, Var(right)); }
FunctionCallNode* Op(const std::string& left, const std::string& op, INode* right) { return Op(Var(left), op, right); }
FunctionCallNode* Op(const std::string& left, const std::string& op, const std::string& right) {
  return Op(Var(left), op, Var(right));
}
// Cls.name<typeArgs>(args).
FunctionCallNode* Static(const std::string& cls, const std::string& name, std::vector<bpType> typeArgs,
                         std::vector<INode*> args) {
  IndexNode* callee = Member(Var(cls), name);
  // The type arguments belong to the callee, not to the call node; an empty list is passed for
  // functions that are not generic.
  callee->typeArguments = std::move(typeArgs);
  return Call(callee, std::move(args));
}
NewNode* New(const bpType& type, std::vector<INode*> args = {}) {
  auto* n = new NewNode();
  n->type = type;
  n->arguments = std::move(args);
  return n;
}
AsNode* As(INode* operand, const bpType& type) {
  auto* n = new AsNode();
  n->initializer = operand;
  // The node holds its type through a pointer, so it gets a heap copy; the caller's may be a
  // temporary.
  n->type = new bpType(type);
  return n;
}
IsNode* Is(INode* operand, const bpType& type) {
  auto* n = new IsNode();
  n->initializer = operand;
  n->type = new bpType(type);
  return n;
}
// a && b and a || b, without operator nodes of their own.
TernaryNode* Choose(INode* condition, INode* thenValue, INode* elseValue) {
  auto* n = new TernaryNode();
  n->condition = condition;
  n->thenValue = thenValue;
  n->elseValue = elseValue;
  return n;
}
// a ? b : false, so b is reached only when a holds. The scans of QuickSort rely on this to test
// the bound before they read the element.
INode* And(INode* a, INode* b) { return Choose(a, b, Bool(false)); }
INode* Or(INode* a, INode* b) { return Choose(a, Bool(true), b); }
// A lambda that captures the names in `captures` by value.
FunctionNode* Lambda(std::vector<bpParam*> params, INode* body, std::vector<std::string> captures) {
  auto* n = new FunctionNode();
  n->params = std::move(params);
  n->body = body;
  for (const std::string& name : captures) n->captures.push_back(new bpCapture(name, false, 0));
  return n;
}

// Statements.
BlockNode* Block(std::vector<INode*> statements) {
  auto* n = new BlockNode();
  n->statements = std::move(statements);
  return n;
}
ReturnNode* Return(INode* value = nullptr) { return new ReturnNode(value); }
// The node's constructor takes the value first and the target second; Set turns that round to read
// like an assignment.
AssignNode* Set(INode* target, INode* value) { return new AssignNode(value, target); }
AssignNode* Set(const std::string& target, INode* value) { return Set(Var(target), value); }
AssignNode* Step(const std::string& name, int32_t by) { return Set(name, Op(name, "Add", Int(by))); }
VarDefNode* Let(const std::string& name, const bpType& type, INode* init = nullptr) {
  return new VarDefNode(new bpType(type), name, init, TokenSpan(), 0);
}
BranchNode* If(INode* condition, BlockNode* thenBlock, BlockNode* elseBlock = nullptr) {
  auto* n = new BranchNode();
  n->condition = condition;
  n->thenBlock = thenBlock;
  n->elseBlock = elseBlock;
  return n;
}
WhileNode* While(INode* condition, INode* body, bool doWhile = false) {
  auto* n = new WhileNode();
  n->condition = condition;
  n->body = body;
  // With doWhile the body runs once before the condition is first tested, as CombSort needs.
  n->isDoWhile = doWhile ? 1 : 0;
  return n;
}
ForNode* For(INode* init, INode* condition, INode* step, INode* body) {
  auto* n = new ForNode();
  n->init = {init};
  n->condition = condition;
  n->step = step;
  n->body = body;
  return n;
}
ForeachNode* Foreach(const std::string& variable, const std::string& collection, INode* body) {
  auto* n = new ForeachNode();
  n->variable = variable;
  n->collection = Var(collection);
  n->body = body;
  return n;
}
// t := a[i]; a[i] := a[j]; a[j] := t.
BlockNode* Swap(const std::string& array, const bpType& element, const std::string& i, const std::string& j) {
  // The block gives swap_tmp a scope of its own, so two swaps in a row, as for keys and items in
  // QuickSort, do not declare it twice in one scope. `element` must be the array's element type.
  return Block({Let("swap_tmp", element, At(array, i)), Set(At(array, i), At(array, j)),
                Set(At(array, j), Var("swap_tmp"))});
}

// Declarations.
bpParam* Param(const std::string& name, const bpType& type) { return new bpParam(name, type); }
FunctionDef* Function(const std::string& name, std::vector<std::string> typeParams, const bpType& returns,
                      std::vector<bpParam*> params, BlockNode* body) {
  // Library functions are static and generic over `typeParams`; the types in the signature and
  // body must use the same names, as kT does for "T".
  auto* f = new FunctionDef(TokenSpan());
  f->name = name;
  f->isStatic = 1;
  f->templateParams = std::move(typeParams);
  f->returnType = returns;
  f->params = std::move(params);
  f->body = body;
  return f;
}
// A method of Random: not static, with `this` written out as its first parameter.
FunctionDef* Method(const std::string& name, const bpType& returns, BlockNode* body) {
  auto* f = new FunctionDef(TokenSpan());
  f->name = name;
  f->returnType = returns;
  f->params = {Param("this", Named("Random"))};
  f->body = body;
  return f;
}

const bpType kT = Named("T");
const bpType kT2 = Named("T2");
const bpType kT3 = Named("T3");
const bpType kKey = Named("TKey");
const bpType kValue = Named("TValue");
FunctionCallNode* Len(const std::string& array) { return On(Var(array), "Len"); }
IndexNode* IntMin() { return Member(Var("int"), "MinValue"); }
IndexNode* IntMax() { return Member(Var("int"), "MaxValue"); }

// Fills a new array from the last item down and leaves `list` as it is. For three items i runs 2,
// 1, 0; for an empty list it starts at -1, so the loop is skipped and an empty array is returned.
FunctionDef* Reverse() {
  return Function("Reverse", {"T"}, ArrayOf(kT), {Param("list", ArrayOf(kT))},
                  Block({Let("result", ArrayOf(kT), New(ArrayOf(kT))),
                         For(Let("i", kInt, Op(Len("list"), "Sub", Int(1))), Op("i", "Geq", Int(0)), Step("i", -1),
                             Block({On(Var("result"), "Add", {At("list", "i")})})),
                         Return(Var("result"))}));
}

// The map's element store: a key met again keeps its last element.
FunctionDef* ToDictionary() {
  const bpType map = MapOf(kT2, kT);
  return Function("ToDictionary", {"T", "T2"}, map,
                  {Param("list", ArrayOf(kT)), Param("keySelector", Func({kT, kT2}))},
                  Block({Let("map", map, New(map)),
                         Foreach("i", "list", Block({Set(At("map", Invoke("keySelector", {Var("i")})), Var("i"))})),
                         Return(Var("map"))}));
}

// The overload with a selector for the value too. As in the other one, the store overwrites, so of
// two items with the same key the later one's value stays.
FunctionDef* ToDictionaryOfValues() {
  const bpType map = MapOf(kT2, kT3);
  return Function("ToDictionary", {"T", "T2", "T3"}, map,
                  {Param("list", ArrayOf(kT)), Param("keySelector", Func({kT, kT2})),
                   Param("valueSelector", Func({kT, kT3}))},
                  Block({Let("map", map, New(map)),
                         Foreach("i", "list",
                                 Block({Set(At("map", Invoke("keySelector", {Var("i")})),
                                            Invoke("valueSelector", {Var("i")}))})),
                         Return(Var("map"))}));
}

// A test of the type argument is settled when the instance is checked, so
// only the branch of its kind is compiled.
FunctionDef* Cast() {
  // T2, the element type of the result, comes first among the type parameters, unlike in Select.
  // Items become strings through ToString, and any other type through a call of the type, T2(i).
  return Function("Cast", {"T2", "T"}, ArrayOf(kT2), {Param("list", ArrayOf(kT))},
                  Block({Let("result", ArrayOf(kT2), New(ArrayOf(kT2))),
                         Foreach("i", "list",
                                 Block({If(Is(Var("T2"), bpType(TypeKind::String)),
                                           Block({On(Var("result"), "Add", {On(Var("i"), "ToString")})}),
                                           Block({On(Var("result"), "Add", {Call(Var("T2"), {Var("i")})})}))})),
                         Return(Var("result"))}));
}

FunctionDef* Select() {
  return Function("Select", {"T", "T2"}, ArrayOf(kT2), {Param("list", ArrayOf(kT)), Param("func", Func({kT, kT2}))},
                  Block({Let("result", ArrayOf(kT2), New(ArrayOf(kT2))),
                         Foreach("i", "list", Block({On(Var("result"), "Add", {Invoke("func", {Var("i")})})})),
                         Return(Var("result"))}));
}

// Items that pass the test keep their order in a new array.
FunctionDef* Where() {
  return Function("Where", {"T"}, ArrayOf(kT), {Param("list", ArrayOf(kT)), Param("func", Func({kT, kBool}))},
                  Block({Let("result", ArrayOf(kT), New(ArrayOf(kT))),
                         Foreach("i", "list",
                                 Block({If(Invoke("func", {Var("i")}),
                                           Block({On(Var("result"), "Add", {Var("i")})}))})),
                         Return(Var("result"))}));
}

// Hands the whole array to the five-argument Sort built by SortRange. There are no items to move
// along, so items is null and the second type argument is only a filler.
FunctionDef* SortPlain() {
  return Function("Sort", {"T"}, kVoid, {Param("array", ArrayOf(kT))},
                  Block({Static("Array", "Sort", {kT, kT}, {Var("array"), Null(), Int(0), Len("array"), Null()})}));
}

FunctionDef* SortWithComparer() {
  return Function("Sort", {"T"}, kVoid, {Param("array", ArrayOf(kT)), Param("comparer", Func({kT, kT, kBool}))},
                  Block({Static("Array", "Sort", {kT, kT},
                                {Var("array"), Null(), Int(0), Len("array"), Var("comparer")})}));
}

// Goes straight to qsort with a comparer made from the selector, so the typed branches of
// SortRange are not used. The selector runs twice for each comparison and must give the same key
// for the same item throughout the sort. qsort wants the last index, hence the length less one.
FunctionDef* SortWithSelector() {
  FunctionNode* byKey =
      Lambda({Param("a", kT), Param("b", kT)},
             Block({Return(Op(Invoke("selector", {Var("a")}), "Le", Invoke("selector", {Var("b")})))}), {"selector"});
  return Function("Sort", {"T", "T2"}, kVoid, {Param("array", ArrayOf(kT)), Param("selector", Func({kT, kT2}))},
                  Block({If(Op(Len("array"), "Leq", Int(1)), Block({Return()})),
                         Static("Array", "qsort", {kT, kT},
                                {Var("array"), Null(), Int(0), Op(Len("array"), "Sub", Int(1)), byKey})}));
}

// Without a comparer, the arrays of number kinds sort ascending by comb
// sort, chars by their codes, strings by quicksort; items move with their keys.
BranchNode* CombSortWhen(const bpType& element) {
  // Reads keys, items, index and length by name, so the branch only fits inside SortRange. The
  // Return at its end keeps the branches after it from running on keys that are already sorted.
  const bpType array = ArrayOf(element);
  // combsort knows only one array; it reports each pair it swaps to this function, which makes the
  // same swap in items when there are any.
  FunctionNode* moveItems =
      Lambda({Param("a", kInt), Param("b", kInt)},
             Block({If(Op(Var("items"), "Neq", Null()), Swap("items", kValue, "a", "b"))}), {"items"});
  return If(Is(Var("keys"), array),
            Block({Static("Array", "combsort", {element},
                          {As(Var("keys"), array), Var("index"), Var("length"), moveItems}),
                   Return()}));
}

// A char has no order of its own: its codes are sorted and written back.
BranchNode* CharSort() {
  // The codes cover the whole array, not just the range, so index means the same place in both.
  // With a, c, b, index 1 and length 2 the codes 97, 99, 98 become 97, 98, 99 and are written back
  // as a, b, c; places outside the range get their own code again.
  const bpType chars = ArrayOf(bpType(TypeKind::Char)), codes = ArrayOf(kInt);
  FunctionNode* moveItems =
      Lambda({Param("a", kInt), Param("b", kInt)},
             Block({If(Op(Var("items"), "Neq", Null()), Swap("items", kValue, "a", "b"))}), {"items"});
  return If(Is(Var("keys"), chars),
            Block({Let("chars", chars, As(Var("keys"), chars)), Let("codes", codes, New(codes)),
                   Foreach("x", "chars", Block({On(Var("codes"), "Add", {Member(Var("x"), "Int")})})),
                   Static("Array", "combsort", {kInt}, {Var("codes"), Var("index"), Var("length"), moveItems}),
                   For(Let("i", kInt, Int(0)), Op("i", "Le", Len("chars")), Step("i", 1),
                       Block({Set(At("chars", "i"), Call(Var("char"), {At("codes", "i")}))})),
                   Return()}));
}

// Int keys without items sort by the run time's native of the same steps
// (int.qsort), which calls the comparer without a script frame per step.
// The test of the type argument keeps the branch out of other instances.
BranchNode* IntSortWith(INode* last) {
  // Reached only with a comparer, since SortRange returns earlier without one. When there are
  // items the inner test fails and control falls through to the general qsort, which moves them
  // too.
  return If(Is(Var("TKey"), kInt),
            Block({If(Op(Var("items"), "Eq", Null()),
                      Block({Static("int", "qsort", {}, {Var("keys"), Var("index"), last, Var("comparer")}),
                             Return()}))}));
}

// The sort that SortPlain and SortWithComparer end in. Up to one element there is nothing to do.
// Without a comparer the element type picks a branch, each of which returns, and keys of a type
// without a branch stay in the order they had. With a comparer, int keys without items take the
// native sort and the rest go to qsort.
FunctionDef* SortRange() {
  const bpType strings = ArrayOf(bpType(TypeKind::String));
  // Sort takes a start and a length, qsort an inclusive last index: index 2 and length 3 give 4.
  // The expression is built three times because it is used in three places, and a node must not
  // hang under two parents.
  INode* last = Op(Op("index", "Add", "length"), "Sub", Int(1));
  INode* lastAgain = Op(Op("index", "Add", "length"), "Sub", Int(1));
  INode* lastForNative = Op(Op("index", "Add", "length"), "Sub", Int(1));
  return Function(
      "Sort", {"TKey", "TValue"}, kVoid,
      {Param("keys", ArrayOf(kKey)), Param("items", ArrayOf(kValue)), Param("index", kInt), Param("length", kInt),
       Param("comparer", Func({kKey, kKey, kBool}))},
      Block({If(Op("length", "Leq", Int(1)), Block({Return()})),
             If(Op(Var("comparer"), "Eq", Null()),
                Block({CombSortWhen(bpType(TypeKind::Float)), CombSortWhen(kInt), CombSortWhen(bpType(TypeKind::Long)),
                       CombSortWhen(kDouble), CharSort(),
                       If(Is(Var("keys"), strings),
                          Block({Static("Array", "qsort", {bpType(TypeKind::String), kValue},
                                        {As(Var("keys"), strings), Var("items"), Var("index"), last}),
                                 Return()})),
                       Return()})),
             IntSortWith(lastForNative),
             Static("Array", "qsort", {kKey, kValue},
                    {Var("keys"), Var("items"), Var("index"), lastAgain, Var("comparer")})}));
}

// Comb sort of `size` elements from `start`, ascending. The loop tests at its end and goes on
// while the gap is above 1 or the last pass swapped something, so it stops only after a pass over
// direct neighbours that found them in order.
FunctionDef* CombSort() {
  // One pass: `last` is the first i whose partner i + gap would lie outside the range. With start
  // 0 and size 10 the gap becomes 7 and last 3, so places 0 to 2 are compared with 7 to 9; the
  // following gaps are 5, 3, 2 and 1.
  BlockNode* round = Block(
      {Set("gap", Static("Array", "new_gap", {}, {Var("gap")})), Set("swapped", Bool(false)),
       Let("last", kInt, Op(Op("start", "Add", "size"), "Sub", "gap")),
       For(Let("i", kInt, Var("start")), Op("i", "Le", "last"), Step("i", 1),
           Block({Let("j", kInt, Op("i", "Add", "gap")),
                  If(Op(At("array", "i"), "Ge", At("array", "j")),
                     Block({Swap("array", kT, "i", "j"), Set("swapped", Bool(true)),
                            If(Op(Var("swap_items"), "Neq", Null()),
                               Block({Invoke("swap_items", {Var("i"), Var("j")})}))}))}))});
  return Function("combsort", {"T"}, kVoid,
                  {Param("array", ArrayOf(kT)), Param("start", kInt), Param("size", kInt),
                   Param("swap_items", Func({kInt, kInt, kVoid}))},
                  Block({Let("gap", kInt, Var("size")), Let("swapped", kBool, Bool(false)),
                         While(Or(Op("gap", "Neq", Int(1)), Var("swapped")), round, true)}));
}

// Quicksort of keys[low0..high0]; `before(a, b)` is the test that a sorts
// ahead of b, a comparer call or `<`.
FunctionDef* QuickSort(bool withComparer) {
  // The test is strict, so an element equal to the pivot stops a scan. A comparer given by a
  // script should likewise say false for equal keys.
  auto before = [&](INode* a, INode* b) -> INode* {
    return withComparer ? static_cast<INode*>(Invoke("comparer", {a, b})) : Op(a, "Le", b);
  };
  // The comparer is passed on only in the variant that has one; the two qsort overloads differ by
  // just that argument.
  auto recurse = [&](INode* low, INode* high) {
    std::vector<INode*> args = {Var("keys"), Var("items"), low, high};
    if (withComparer) args.push_back(Var("comparer"));
    return Static("Array", "qsort", {kKey, kValue}, std::move(args));
  };
  std::vector<bpParam*> params = {Param("keys", ArrayOf(kKey)), Param("items", ArrayOf(kValue)),
                                  Param("low0", kInt), Param("high0", kInt)};
  if (withComparer) params.push_back(Param("comparer", Func({kKey, kKey, kBool})));
  // Moves i up and j down to a pair on the wrong sides of the pivot, swaps it and steps past it,
  // until they cross. For 3, 1, 2 the pivot is 1: i stays at 0, j stops at 1, the swap gives 1, 3,
  // 2, and i = 1, j = 0 ends the loop. Only places 1 to 2 are left to sort. Items must be swapped
  // before the steps, while i and j still name the pair.
  BlockNode* partition = Block(
      {While(And(Op("i", "Le", "high0"), before(At("keys", "i"), Var("pivot"))), Block({Step("i", 1)})),
       While(And(Op("j", "Ge", "low0"), before(Var("pivot"), At("keys", "j"))), Block({Step("j", -1)})),
       If(Op("i", "Ge", "j"), Block({new BreakNode()})), Swap("keys", kKey, "i", "j"),
       If(Op(Var("items"), "Neq", Null()), Swap("items", kValue, "i", "j")), Step("i", 1), Step("j", -1)});
  // The pivot is kept as a value, since its element may move during the swaps. Its place is i + (j
  // - i) / 2 because i + j could exceed the int range. After the loop the parts low0..j and
  // i..high0 are sorted in turn, each only if it has two elements or more.
  return Function(
      "qsort", {"TKey", "TValue"}, kVoid, std::move(params),
      Block({If(Op("low0", "Geq", "high0"), Block({Return()})), Let("i", kInt, Var("low0")),
             Let("j", kInt, Var("high0")),
             Let("pivot", kKey, At("keys", Op("i", "Add", Op(Op("j", "Sub", "i"), "Div", Int(2))))),
             While(Bool(true), partition), If(Op("low0", "Le", "j"), Block({recurse(Var("low0"), Var("j"))})),
             If(Op("i", "Le", "high0"), Block({recurse(Var("i"), Var("high0"))}))}));
}

// An empty list gives int.MinValue, the starting value.
FunctionDef* Max() {
  return Function("Max", {}, kInt, {Param("list", ArrayOf(kInt))},
                  Block({Let("r", kInt, IntMin()),
                         Foreach("i", "list", Block({Set("r", Static("Math", "Max", {}, {Var("i"), Var("r")}))})),
                         Return(Var("r"))}));
}

// Shrinks the gap by 10/13, rounded down, but turns 9 and 10 into 11: 12 gives 9 and so 11, then
// 8, 6, 4, 3, 2, 1. The smallest gap that leads to 11 is 12, so the gap still falls. It never
// returns less than 1, without which combsort would compare elements with themselves.
FunctionDef* NewGap() {
  return Function("new_gap", {}, kInt, {Param("_gap", kInt)},
                  Block({Let("gap", kInt, Op(Op("_gap", "Mul", Int(10)), "Div", Int(13))),
                         If(Or(Op("gap", "Eq", Int(9)), Op("gap", "Eq", Int(10))), Block({Return(Int(11))})),
                         If(Op("gap", "Le", Int(1)), Block({Return(Int(1))})), Return(Var("gap"))}));
}

// A function enters the library only through this list. Functions of one name are overloads: four
// Sort, two ToDictionary and two qsort.
ExtensionDef* ArrayExtension() {
  auto* e = new ExtensionDef();
  e->name = "Array";
  e->functions = {Reverse(),          ToDictionary(),     ToDictionaryOfValues(), Cast(),
                  Select(),           Where(),            SortPlain(),            SortWithComparer(),
                  SortWithSelector(), SortRange(),        CombSort(),             QuickSort(true),
                  QuickSort(false),   Max(),              NewGap()};
  return e;
}

VariableDef* Field(const std::string& name, const bpType& type, INode* init) {
  auto* f = new VariableDef(name, new bpType(type), 0);
  f->initializer = init;
  return f;
}

// this.SeedArray[index].
IndexNode* Seed(INode* index) { return new IndexNode(Var("SeedArray"), index, TokenSpan(), false); }

// Fills places 1 to 55 of SeedArray from the seed; place 0 is not used. The field's initialiser
// must have made the array before this body runs.
FunctionDef* SeededConstructor() {
  // Since 21 and 55 have no common factor, k visits each place from 1 to 54 once. For seed 0,
  // place 21 gets 1 and num3 becomes 161803397; next, place 42 gets that, and 1 - 161803397 is
  // negative, so int.MaxValue is added and num3 is 1985680251. num2 has to be read back last, as
  // it carries this round's entry into the next.
  BlockNode* fill = Block({Let("k", kInt, Op(Op(Int(21), "Mul", Var("i")), "Mod", Int(55))), Set(Seed(Var("k")), Var("num3")),
                           Set("num3", Op("num2", "Sub", "num3")),
                           If(Op("num3", "Le", Int(0)), Block({Set("num3", Op(Var("num3"), "Add", IntMax()))})),
                           Set("num2", Seed(Var("k")))});
  // Subtracts from place k the one 31 further on, counted round in 1 to 55: k = 1 uses 32, k = 24
  // uses 55, k = 25 uses 1. From k = 25 on the subtrahend was already changed in the same pass, so
  // the order of k is part of the result.
  BlockNode* mix = Block(
      {Set(Seed(Var("k")),
           Op(Seed(Var("k")), "Sub", Seed(Op(Int(1), "Add", Op(Op("k", "Add", Int(30)), "Mod", Int(55)))))),
       If(Op(Seed(Var("k")), "Le", Int(0)), Block({Set(Seed(Var("k")), Op(Seed(Var("k")), "Add", IntMax()))}))});
  auto* f = new FunctionDef(TokenSpan());
  f->specialKind = kConstructor;
  f->params = {Param("Seed", kInt)};
  // The sign of the seed is dropped, so 5 and -5 give the same sequence. int.MinValue has no
  // positive counterpart in an int and is replaced by int.MaxValue before Abs could see it. The
  // mixing runs four times.
  f->body = Block(
      {Let("num", kInt,
           Choose(Op("Seed", "Eq", IntMin()), IntMax(), Static("Math", "Abs", {}, {Var("Seed")}))),
       Let("num2", kInt, Op(Int(161803398), "Sub", Var("num"))), Set(Seed(Int(55)), Var("num2")),
       Let("num3", kInt, Int(1)), For(Let("i", kInt, Int(1)), Op("i", "Le", Int(55)), Step("i", 1), fill),
       For(Let("j", kInt, Int(1)), Op("j", "Le", Int(5)), Step("j", 1),
           Block({For(Let("k", kInt, Int(1)), Op("k", "Le", Int(56)), Step("k", 1), mix)})),
       Set("inext", Int(0)), Set("inextp", Int(21))});
  return f;
}

// Passes a fixed seed to the other constructor, so each Random made without a seed gives the same
// sequence.
FunctionDef* DefaultConstructor() {
  auto* f = new FunctionDef(TokenSpan());
  f->specialKind = kConstructor;
  f->body = Block({});
  f->constructorCalls = {{"this", {Int(239846235)}}};
  return f;
}

// Moves both positions on by one, from 55 back to 1, and stores the difference of the two entries
// at the first, which is also the result. The first call after seeding uses places 1 and 22. From
// entries of 0 and above the result lies in 0 to 2147483646: int.MaxValue itself is lowered by
// one, and a negative difference is raised by it.
FunctionDef* InternalSample() {
  return Method("InternalSample", kInt,
                Block({Let("a", kInt, Op("inext", "Add", Int(1))), If(Op("a", "Geq", Int(56)), Block({Set("a", Int(1))})),
                       Let("b", kInt, Op("inextp", "Add", Int(1))), If(Op("b", "Geq", Int(56)), Block({Set("b", Int(1))})),
                       Let("v", kInt, Op(Seed(Var("a")), "Sub", Seed(Var("b")))),
                       If(Op("v", "Eq", Int(2147483647)), Block({Step("v", -1)})),
                       If(Op("v", "Le", Int(0)), Block({Set("v", Op(Var("v"), "Add", IntMax()))})),
                       Set(Seed(Var("a")), Var("v")), Set("inext", Var("a")), Set("inextp", Var("b")),
                       Return(Var("v"))}));
}

// Each use is a new call that advances the generator when it runs; the order of such calls decides
// the numbers.
INode* Sampled() { return On(Var("this"), "InternalSample"); }

// Draws twice: the first draw is the size, and an even second draw makes it negative. Adding
// 2147483646 shifts the range to 0 to 4294967292, and the division brings it to 0 up to, but not
// including, 1. The conversion to double comes before the addition, which could overflow an int.
FunctionDef* LargeRangeSample() {
  return Method("GetSampleForLargeRange", kDouble,
                Block({Let("v", kInt, Sampled()),
                       If(Op(Op(Sampled(), "Mod", Int(2)), "Eq", Int(0)), Block({Set("v", Op(Int(0), "Sub", Var("v")))})),
                       Let("d", kDouble, Op(Call(Var("double"), {Var("v")}), "Add", Double(2147483646.0))),
                       Return(Op(Var("d"), "Div", Double(4294967293.0)))}));
}

// The factor is 1 / 2147483647, so the largest sample, 2147483646, stays just below 1.
FunctionDef* Sample() {
  return Method("Sample", kDouble,
                Block({Return(Op(Call(Var("double"), {Sampled()}), "Mul", Double(4.656612875245797e-10)))}));
}

FunctionDef* Next() { return Method("Next", kInt, Block({Return(Sampled())})); }

// inext and inextp have no initialiser, since the seeded constructor sets them and the one without
// parameters goes through it. SeedArray gets 56 places so that index 55 exists.
ClassDef* RandomClass() {
  auto* c = new ClassDef();
  c->isBuiltIn = 0;
  c->name = "Random";
  c->fields = {Field("MBIG", kInt, Int(2147483647)),
               Field("MSEED", kInt, Int(161803398)),
               Field("MZ", kInt, Int(0)),
               Field("inext", kInt, nullptr),
               Field("inextp", kInt, nullptr),
               Field("SeedArray", ArrayOf(kInt), New(ArrayOf(kInt), {Int(56)}))};
  c->constructors = new OverloadNode(DefaultConstructor());
  c->constructors->Add(SeededConstructor());
  c->functions = {InternalSample(), LargeRangeSample(), Sample(), Next()};
  return c;
}

}  // namespace

// Builds new trees on each call; the caller owns the two roots and has to delete them.
std::vector<INode*> BuildLibraryNodes() { return {ArrayExtension(), RandomClass()}; }

// The trees are deleted whether or not the writing succeeds. An empty string is the sign of
// failure, for a text that could not be written as well as for one without the leading '#' of the
// stored form, which is cut off here.
std::string BuildLibraryText() {
  std::vector<INode*> nodes = BuildLibraryNodes();
  std::string text, error;
  const bool stored = WriteCodeText(nodes, text, error);
  for (INode* n : nodes) delete n;
  if (!stored || text.empty() || text[0] != '#') return std::string();
  return text.substr(1);
}

// The text goes into the literals unescaped, so it must hold no quote, backslash or line break. It
// must not be empty either, as the initialiser would then have no literal.
std::string LibrarySource(const std::string& text) {
  std::string out =
      "// Generated by tools/tavrolib from the library trees it builds; regenerate\n"
      "// with `tavrolib src/tavro/runtime/library/embedded_library_text.cpp`.\n"
      "#include \"tavro/runtime/registry/builtin_declarations.h\"\n\n"
      "const std::string& EmbeddedLibraryText() {\n"
      "  static const std::string text =\n";
  // Cuts the text into pieces of 76 characters, which the C++ compiler joins again: 200 characters
  // give pieces of 76, 76 and 48.
  for (size_t at = 0; at < text.size(); at += 76) out += "      \"" + text.substr(at, 76) + "\"\n";
  out += "      ;\n  return text;\n}\n";
  return out;
}
