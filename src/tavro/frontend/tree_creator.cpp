// The tree creator: the visits that turn Tavro parse trees into the
// compiler's syntax trees, and the entries that run lexer, parser and
// visits for each caller. The one translation unit of this library that
// includes the generated parser.
#include "tavro/frontend/tree_creator.h"

#include <charconv>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "CommonTokenStream.h"
#include "TavroLexer.h"
#include "TavroParser.h"
#include "TavroParserVisitor.h"
#include "atn/ParserATNSimulator.h"
#include "atn/PredictionMode.h"
#include "foundation/log.h"
#include "tavro/compiler/name_map.h"
#include "tavro/frontend/error_listener.h"
#include "tavro/frontend/literals.h"
#include "tavro/frontend/token_stream.h"
#include "tavro/parser/tavro_char_stream.h"
#include "tavro/parser/tavro_parse.h"

using P = TavroParser;
using antlr4::ParserRuleContext;
using antlr4::Token;
using antlr4::tree::TerminalNode;

// One process-wide table from a type name's token index to the type read there. Type writes it,
// RunBuild clears it for the rows that ask, and nothing here locks it, so two builds must not run
// at the same time.
Dictionary<int32_t, bpType>& TypeAtToken() {
  static Dictionary<int32_t, bpType> table;
  return table;
}

void DeleteCompileResult(CompileResult& result) {
  DeleteNodes(result.classes);
  DeleteNodes(result.extensions);
  for (EnumDef* e : result.enums) delete e;
  result.enums.clear();
}

// The trace function is called only when its text will be logged. That text goes in as an argument
// to %s, so a percent sign in it is not read as a format.
void LogScriptStackTrace(uint32_t flags, const std::function<std::string()>& formatTrace) {
  if ((flags & 0x40) != 0 || LogLevel < kLogInfo || !formatTrace) return;
  const std::string trace = formatTrace();
  KES_LOG(kLogInfo, "%s", trace.c_str());
}

namespace {

int32_t TokenIndex(const Token* t) { return t != nullptr ? static_cast<int32_t>(t->getTokenIndex()) : -1; }

// Both ends are token indexes, not character positions, and the last token is included. A missing
// start or stop token gives -1 for that end.
TokenSpan SpanOf(ParserRuleContext* c) {
  if (c == nullptr) return TokenSpan();
  return TokenSpan(TokenIndex(c->getStart()), TokenIndex(c->getStop()));
}
TokenSpan SpanOf(TerminalNode* t) { return TokenSpan::FromToken(t != nullptr ? TokenIndex(t->getSymbol()) : -1); }

std::string TextOf(const Token* t) { return t != nullptr ? t->getText() : std::string(); }
std::string TextOf(TerminalNode* t) { return t != nullptr ? t->getText() : std::string(); }

// 0 covers a missing context, an empty one and one that starts with a rule. It matches none of the
// operator tokens, so callers then take their default, such as plain assignment in
// BuildAssignment.
size_t FirstTokenType(ParserRuleContext* c) {
  if (c == nullptr || c->children.empty()) return 0;
  auto* t = dynamic_cast<TerminalNode*>(c->children.front());
  return t != nullptr ? t->getSymbol()->getType() : 0;
}

// The parameter type matters: Any remembers the exact static type, so a VarNode* stored as itself
// would fail the INode* test in AnyToNode and be lost.
antlrcpp::Any NodeResult(INode* n) { return antlrcpp::Any(n); }

INode* AnyToNode(antlrcpp::Any& result) { return result.is<INode*>() ? result.as<INode*>() : nullptr; }

// The class type of a class, interface or extended type for its receiver.
bpType ReceiverType(const std::string& name, const std::vector<std::string>& typeParams) {
  bpType t(name, 0);
  // The class's own type parameters become the receiver's arguments: for Map<K, V> the type is Map
  // with the args K and V.
  for (const std::string& p : typeParams) t.args.emplace_back(p, 0);
  return t;
}

// The receiver becomes parameter 0. It has to go in after params was filled, as the builders
// assign the whole list. Null is allowed because an automatic property has no getter or setter
// function.
void InsertThis(FunctionDef* f, const bpType& thisType) {
  if (f == nullptr) return;
  f->params.insert(f->params.begin(), new bpParam("this", thisType));
}

// The parse tree's depth, walked without recursion.
size_t ParseTreeDepth(antlr4::tree::ParseTree* root) {
  // RunBuild measures the tree before the recursive visits start, so a walk that recursed itself
  // could run out of stack on just the input it is meant to catch. A lone root has depth 1.
  std::vector<std::pair<antlr4::tree::ParseTree*, size_t>> stack{{root, 1}};
  size_t deepest = 0;
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (depth > deepest) deepest = depth;
    for (antlr4::tree::ParseTree* child : node->children)
      if (child != nullptr) stack.emplace_back(child, depth + 1);
  }
  return deepest;
}

// Works in two layers: typed builders such as Class, Function or Block return their exact type and
// call each other directly, while the visit overrides wrap a result in Any for the parser's
// dispatch. Nodes are made with new and handed up, so each one must end in a parent node or with
// the caller of the build.
class TavroTreeCreator : public TavroParserVisitor {
 public:
  // `ctx` receives the faults of declarations that a tree cannot hold; null
  // where the caller collects no errors.
  explicit TavroTreeCreator(CheckContext* checkContext) : ctx(checkContext) {}

  // Contexts whose parent reads them directly, and the bare contexts error
  // recovery leaves, build nothing: visiting their children would hand up
  // one child's node and drop (leak) the others.
  antlrcpp::Any visitChildren(antlr4::tree::ParseTree*) override { return antlrcpp::Any(); }

  // ---- typed readers -------------------------------------------------------
  INode* Node(antlr4::tree::ParseTree* c) {
    // A child the parser could not supply gives null, so after a syntax error the colouring
    // build's nodes may hold null where an operand or condition belongs.
    if (c == nullptr) return nullptr;
    antlrcpp::Any r = visit(c);
    return AnyToNode(r);
  }
  std::vector<INode*> ExpList(P::ExplistContext* c) {
    std::vector<INode*> out;
    if (c == nullptr) return out;
    // A null stays in its place, so the arguments after it keep their positions; AppendStatement,
    // by contrast, drops nulls.
    for (P::ExpContext* e : c->exp()) out.push_back(Node(e));
    return out;
  }
  BlockNode* Block(P::BlockContext* c) {
    // A missing context still gives an empty block, so a function body made here is not null.
    auto* block = new BlockNode(SpanOf(c));
    if (c == nullptr) return block;
    for (P::StatContext* s : c->stat()) AppendStatement(block->statements, s);
    return block;
  }
  // A block where the landed nodes want a block: an existing one as it is,
  // any other node wrapped in a block of its own span.
  static BlockNode* AsBlock(INode* n, TokenSpan span) {
    if (n != nullptr && n->kind == kBlockNode) return static_cast<BlockNode*>(n);
    auto* block = new BlockNode(span);
    if (n != nullptr) block->statements.push_back(n);
    return block;
  }
  void AppendStatement(std::vector<INode*>& list, P::StatContext* s) {
    // One statement may become several nodes: a declaration of a and b comes from visitVardef as a
    // list of two, which joins the surrounding block in order, without a block of its own.
    antlrcpp::Any r = visit(s);
    if (r.is<INode*>()) {
      if (INode* n = r.as<INode*>()) list.push_back(n);
    } else if (r.is<std::vector<INode*>>()) {
      for (INode* n : r.as<std::vector<INode*>>()) list.push_back(n);
    }
  }

  bpType Type(P::TypeContext* c) {
    // A type without a name, as error recovery leaves it, comes out as TypeKind::Enum and is not
    // recorded in TypeAtToken, since there is no token to file it under.
    if (c == nullptr || c->NAME() == nullptr) return bpType(TypeKind::Enum);
    const std::string name = c->NAME()->getText();
    bpType t;
    // A name in the keyword table sets the kind alone; any other name is taken as a class, without
    // a check that such a class exists.
    auto keyword = TypeKeywordTable().Find(name);
    if (keyword != TypeKeywordTable().end()) {
      t.kind = keyword.value();
    } else {
      t.kind = TypeKind::Class;
      t.name = name;
    }
    for (P::TypeContext* a : c->type()) t.args.push_back(Type(a));
    // Class with exactly one argument is a kind of its own: Class<Foo> becomes the kind Type with
    // the argument's text as its name and no args. With none or two arguments it stays an ordinary
    // class type.
    if (name == "Class" && t.args.size() == 1) {
      bpType value(TypeKind::Type);
      value.name = t.args.front().ToString();
      t = std::move(value);
    }
    // Array marks come last and wrap what was read so far: two marks on int give an Array of an
    // Array of int.
    for (size_t i = 0; i < c->arrs().size(); ++i) t = bpType(TypeKind::Array, t);
    // The finished type, arrays included, is filed under its name's token. Arguments were filed by
    // their own calls above, so in Map<int, Foo> the tokens Map, int and Foo have an entry each.
    TypeAtToken().Set(TokenIndex(c->NAME()->getSymbol()), t);
    return t;
  }
  bpType RetType(P::TypeContext* c) {
    if (c == nullptr || c->children.empty()) return bpType(TypeKind::Void);
    return Type(c);
  }
  bpParam* Param(P::ParamContext* c) {
    bpType t = Type(c->type());
    if (c->isRef != nullptr) t.isRef = 1;
    TerminalNode* name = c->NAME();
    // A parameter without a name keeps an empty one and takes the span of the whole parameter, so
    // that errors still have a place.
    return new bpParam(TextOf(name), t, name != nullptr ? SpanOf(name) : SpanOf(c));
  }
  std::vector<bpParam*> Params(P::ParamlistContext* c) {
    std::vector<bpParam*> out;
    if (c == nullptr) return out;
    for (P::ParamContext* p : c->param()) out.push_back(Param(p));
    return out;
  }
  static std::vector<std::string> Names(P::NamelistContext* c) {
    std::vector<std::string> out;
    if (c == nullptr) return out;
    for (TerminalNode* n : c->NAME()) out.push_back(n->getText());
    return out;
  }

  // ---- shared builders -----------------------------------------------------
  // Typed form: the initializer of a declarator, a NewNode for Name(args).
  INode* TypedInitializer(P::VariableContext* v, P::Variableinner_typeContext* d) {
    // Foo a(1, 2) becomes a new Foo with two arguments, while Foo a = x gives the node of x. With
    // neither form the initializer is null.
    if (d->explist() != nullptr) {
      auto* n = new NewNode();
      n->span = SpanOf(d->explist());
      n->type = Type(v->type());
      n->arguments = ExpList(d->explist());
      return n;
    }
    return Node(d->exp());
  }
  static int32_t Ownership(P::VariableContext* v, bool typed) {
    // 1 is unowned, 2 weak and 0 neither. The typed and the var form carry their marks under
    // different labels, so the wrong flag would read 0 for a marked variable.
    if (typed) return v->typedUnowned != nullptr ? 1 : v->typedWeak != nullptr ? 2 : 0;
    return v->varUnowned != nullptr ? 1 : v->varWeak != nullptr ? 2 : 0;
  }
  std::vector<INode*>& BuildLocalVariables(std::vector<INode*>& list, P::VariableContext* v) {
    const bool typed = !v->variableinner_type().empty();
    if (typed) {
      for (P::Variableinner_typeContext* d : v->variableinner_type()) {
        // Each declarator gets its own copy of the type, because the node holds it by pointer and
        // int a, b would otherwise share one between two nodes.
        bpType* type = v->type() != nullptr ? new bpType(Type(v->type())) : nullptr;
        INode* init = TypedInitializer(v, d);
        list.push_back(new VarDefNode(type, TextOf(d->NAME()), init, SpanOf(v), Ownership(v, true)));
      }
    } else {
      for (P::Variableinner_varContext* d : v->variableinner_var())
        list.push_back(new VarDefNode(nullptr, TextOf(d->NAME()), Node(d->exp()), SpanOf(v), Ownership(v, false)));
    }
    return list;
  }
  std::vector<VariableDef*> Variables(P::VariableContext* v) {
    std::vector<VariableDef*> out;
    const bool typed = !v->variableinner_type().empty();
    // The modifiers are written once but apply to each name: one static mark over a and b makes
    // two static fields, both with the span of the whole declaration.
    auto add = [&](const std::string& name, bpType* type, INode* init) {
      auto* d = new VariableDef();
      d->span = SpanOf(v);
      d->name = name;
      d->type = type;
      d->initializer = init;
      d->isStatic = v->isStatic != nullptr;
      d->isOutlet = v->isOutlet != nullptr;
      d->refMode = Ownership(v, typed);
      out.push_back(d);
    };
    if (typed) {
      for (P::Variableinner_typeContext* d : v->variableinner_type()) {
        bpType* type = v->type() != nullptr ? new bpType(Type(v->type())) : nullptr;
        add(TextOf(d->NAME()), type, TypedInitializer(v, d));
      }
    } else {
      for (P::Variableinner_varContext* d : v->variableinner_var()) add(TextOf(d->NAME()), nullptr, Node(d->exp()));
    }
    return out;
  }
  static INode* MemberCall(INode* receiver, const char* method, std::vector<INode*>&& args, TokenSpan memberSpan,
                           TokenSpan callSpan) {
    // The operator turns into a call of a named member. That name was not written in the source,
    // so its StringNode has an empty span. The final true marks access by name, where
    // visitIndexExp passes false.
    auto* index = new IndexNode(receiver, new StringNode(method, TokenSpan()), memberSpan, true);
    return new FunctionCallNode(index, std::move(args), callSpan);
  }
  INode* BuildAssignment(ParserRuleContext* stat, P::AssigntokenContext* op, P::ExpContext* value,
                         P::FunctioncallOrIndexContext* target) {
    // method stays null for plain assignment, and also for a token outside the list. A compound
    // one becomes a call on the target: x += 2 turns into x.AddAssign(2) and makes no AssignNode.
    const char* method = nullptr;
    switch (FirstTokenType(op)) {
      case P::TAM:
        method = "ModAssign";
        break;
      case P::TASL:
        method = "ShlAssign";
        break;
      case P::TASR:
        method = "ShrAssign";
        break;
      case P::TABA:
        method = "BandAssign";
        break;
      case P::TABO:
        method = "BorAssign";
        break;
      case P::TAP:
        method = "XorAssign";
        break;
      case P::T30:
        method = "AddAssign";
        break;
      case P::T31:
        method = "SubAssign";
        break;
      case P::T32:
        method = "DivAssign";
        break;
      case P::T33:
        method = "MulAssign";
        break;
      default:
        break;
    }
    INode* valueNode = Node(value);
    // The value comes before the target here. Both are INode pointers, so swapped arguments would
    // still compile.
    if (method == nullptr) return new AssignNode(valueNode, Node(target), SpanOf(stat));
    std::vector<INode*> args{valueNode};
    return MemberCall(Node(target), method, std::move(args), SpanOf(target), SpanOf(stat));
  }
  INode* BuildIncrement(ParserRuleContext* stat, P::OperatorUnaryPostStatContext* op,
                        P::FunctioncallOrIndexContext* target) {
    // T24 is the decrement; anything else, a missing operator included, counts as Inc.
    const char* method = FirstTokenType(op) == P::T24 ? "Dec" : "Inc";
    return MemberCall(Node(target), method, {}, SpanOf(stat), SpanOf(stat));
  }
  INode* OperatorCall(const char* method, P::ExpContext* receiver, std::vector<INode*>&& args,
                      ParserRuleContext* whole) {
    return MemberCall(Node(receiver), method, std::move(args), SpanOf(receiver), SpanOf(whole));
  }
  INode* Binary(const char* method, P::ExpContext* left, P::ExpContext* right, ParserRuleContext* whole) {
    // The right operand is made first, then OperatorCall makes the left one as receiver. a + b * c
    // gives Add on a with one argument, the call of Mul on b with c; the precedence is already in
    // the parse tree's shape.
    std::vector<INode*> args{Node(right)};
    return OperatorCall(method, left, std::move(args), whole);
  }
  static int32_t RangeMode(size_t tokenType) { return tokenType == P::TRANGEL ? 1 : tokenType == P::TRANGER ? 2 : 0; }

  // ---- declarations --------------------------------------------------------
  antlrcpp::Any visitCompileUnit(P::CompileUnitContext* c) override {
    // Interfaces and classes share one list, interfaces first wherever they stood in the source;
    // within each kind the source order holds. The result carries plain pointers and is copied on
    // its way out, so one holder must take the nodes over and free them.
    CompileResult result;
    for (P::InterfaceDefContext* i : c->interfaceDef()) result.classes.push_back(Interface(i));
    for (P::ClassDefContext* k : c->classDef()) result.classes.push_back(Class(k));
    for (P::EnumDefContext* e : c->enumDef()) result.enums.push_back(Enum(e));
    for (P::ExtensionDefContext* x : c->extensionDef()) result.extensions.push_back(Extension(x));
    return result;
  }
  antlrcpp::Any visitTypeList(P::TypeListContext* c) override {
    // The name is the written name with its type arguments in angle brackets, joined by commas
    // without spaces: Foo with int and string gives Foo<int,string>. Whoever compares such names
    // has to spell them the same way.
    bpType t(TypeKind::FuncPtr);
    for (P::TypeContext* a : c->type()) t.args.push_back(Type(a));
    t.name = TextOf(c->NAME());
    if (P::TypelistContext* tl = c->typelist()) {
      t.name += "<";
      bool first = true;
      for (P::TypeContext* a : tl->type()) {
        if (!first) t.name += ",";
        first = false;
        t.name += Type(a).ToString();
      }
      t.name += ">";
    }
    return t;
  }
  antlrcpp::Any visitTypeEof(P::TypeEofContext* c) override { return Type(c->type()); }
  antlrcpp::Any visitType(P::TypeContext* c) override { return Type(c); }
  antlrcpp::Any visitParam(P::ParamContext* c) override { return Param(c); }
  antlrcpp::Any visitParamlist(P::ParamlistContext* c) override { return Params(c); }

  EnumDef* Enum(P::EnumDefContext* c) {
    auto* e = new EnumDef();
    e->name = TextOf(c->name);
    e->span = c->name != nullptr ? TokenSpan::FromToken(TokenIndex(c->name)) : SpanOf(c);
    if (c->values == nullptr) return e;
    int32_t counter = 0;
    for (P::EnumValueContext* v : c->values->enumValue()) {
      // An explicit value restarts the count: A, B = 5, C gives 0, 5, 6.
      if (v->t_int() != nullptr) counter = ParseIntLiteral(v->t_int()->getText());
      e->entries.push_back(EnumEntry{TextOf(v->name), counter});
      // Added as unsigned, so the count after 2147483647 wraps to -2147483648 instead of
      // overflowing a signed integer, which is undefined.
      counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1);
    }
    return e;
  }
  ClassDef* Interface(P::InterfaceDefContext* c) {
    auto* cls = new ClassDef(SpanOf(c));
    cls->name = TextOf(c->name);
    cls->isInterface = 1;
    const bpType thisType(cls->name, 0);
    for (P::IfunctionContext* f : c->ifunction()) {
      IFunctionDef* i = InterfaceFunction(f);
      // InsertThis takes a FunctionDef, and this is an IFunctionDef, so the receiver is put in by
      // hand. visitIfunction returns the function without it.
      i->params.insert(i->params.begin(), new bpParam("this", thisType));
      cls->interfaceFunctions.push_back(i);
    }
    return cls;
  }
  IFunctionDef* InterfaceFunction(P::IfunctionContext* f) {
    auto* i = new IFunctionDef();
    i->span = SpanOf(f);
    i->name = TextOf(f->name);
    i->params = Params(f->paramlist());
    i->returnType = RetType(f->ret);
    return i;
  }
  ClassDef* Class(P::ClassDefContext* c) {
    auto* cls = new ClassDef(SpanOf(c));
    cls->name = TextOf(c->name);
    cls->templateParams = Names(c->tpl);
    const bpType thisType = ReceiverType(cls->name, cls->templateParams);
    for (P::VariableContext* v : c->variable())
      for (VariableDef* d : Variables(v)) cls->fields.push_back(d);
    // Template functions are added before the plain ones, so cls->functions follows the source
    // order only inside each group. A static function has no receiver and keeps its parameters as
    // written.
    for (P::TplfunctionContext* f : c->tplfunction()) {
      FunctionDef* fn = TplFunction(f);
      if (!fn->isStatic) InsertThis(fn, thisType);
      cls->functions.push_back(fn);
    }
    for (P::FunctionContext* f : c->function()) {
      FunctionDef* fn = Function(f);
      if (!fn->isStatic) InsertThis(fn, thisType);
      cls->functions.push_back(fn);
    }
    for (P::ClassfieldContext* f : c->classfield()) {
      FieldDef* field = Property(f);
      // A setter function leaves Property with newValue as its one parameter and becomes (this,
      // newValue) here.
      if (!field->isStatic) {
        InsertThis(field->getter, thisType);
        InsertThis(field->setter, thisType);
      }
      cls->properties.push_back(field);
    }
    // Made even for a class without constructors, so the overload set can be read without a null
    // test.
    cls->constructors = new OverloadNode();
    for (P::ConstructorContext* k : c->constructor()) {
      // Unlike the functions above, constructors and destructors get no receiver parameter here.
      FunctionDef* fn = Constructor(k);
      if (fn->specialKind == kConstructor) {
        cls->constructors->functions.push_back(fn);
        continue;
      }
      // A second one would replace the first, which nothing would free or
      // report: the later one stays and the fault is an error.
      FunctionDef*& slot = fn->specialKind == kStaticConstructor ? cls->staticConstructor : cls->destructor;
      // slot refers to the class's own member, so the assignment below sets it. The error is
      // reported at fn, the one that stays, since the earlier one is deleted right after.
      if (slot != nullptr) {
        if (ctx != nullptr)
          ctx->Error(fn, fn->specialKind == kStaticConstructor
                             ? "class " + cls->name + " has more than one static constructor"
                             : "class " + cls->name + " has more than one destructor");
        delete slot;
      }
      slot = fn;
    }
    cls->baseNames = Names(c->bases);
    return cls;
  }
  ExtensionDef* Extension(P::ExtensionDefContext* c) {
    auto* x = new ExtensionDef();
    x->span = c->name != nullptr ? TokenSpan::FromToken(TokenIndex(c->name)) : SpanOf(c);
    x->name = TextOf(c->name);
    const bpType thisType(x->name, 0);
    for (P::TplfunctionContext* f : c->tplfunction()) {
      FunctionDef* fn = TplFunction(f);
      if (!fn->isStatic) InsertThis(fn, thisType);
      x->functions.push_back(fn);
    }
    for (P::FunctionContext* f : c->function()) {
      FunctionDef* fn = Function(f);
      if (!fn->isStatic) InsertThis(fn, thisType);
      x->functions.push_back(fn);
    }
    return x;
  }
  FunctionDef* Function(P::FunctionContext* c) {
    auto* f = new FunctionDef(SpanOf(c));
    f->isOverride = c->isOverride != nullptr;
    f->isVirtual = c->isVirtual != nullptr;
    f->isStatic = c->isStatic != nullptr;
    f->name = TextOf(c->name);
    // The receiver is not added here, as the function does not know its owner; Class, Extension
    // and visitENewClass insert it once params is filled.
    f->body = Block(c->block());
    f->params = Params(c->paramlist());
    f->returnType = RetType(c->ret);
    return f;
  }
  FunctionDef* TplFunction(P::TplfunctionContext* c) {
    auto* f = new FunctionDef(SpanOf(c));
    f->isStatic = c->isStatic != nullptr;
    f->name = TextOf(c->name);
    f->templateParams = Names(c->tpl);
    f->body = Block(c->block());
    f->params = Params(c->paramlist());
    f->returnType = RetType(c->ret);
    return f;
  }
  FunctionDef* Constructor(P::ConstructorContext* c) {
    auto* f = new FunctionDef(SpanOf(c));
    // The static mark is tested first and wins over the destructor mark. Class sorts the function
    // into its slot by this kind.
    f->specialKind = c->isStatic != nullptr ? kStaticConstructor : c->dtor != nullptr ? kDestructor : kConstructor;
    f->body = Block(c->block());
    f->params = Params(c->paramlist());
    f->returnType = bpType(TypeKind::Void);
    for (P::SubconstructorContext* s : c->subconstructor())
      f->constructorCalls.push_back(ConstructorCall{TextOf(s->name), ExpList(s->args)});
    return f;
  }
  FieldDef* Property(P::ClassfieldContext* c) {
    auto* field = new FieldDef();
    field->span = SpanOf(c);
    field->type = Type(c->type());
    field->name = TextOf(c->NAME());
    field->isOverride = c->isOverride != nullptr;
    field->isVirtual = c->isVirtual != nullptr;
    field->isStatic = c->isStatic != nullptr;
    field->defaultValue = Node(c->init);
    // Two ways of writing a getter as an expression share this: both become a function whose block
    // holds one return. It reads field->type, which must be set before.
    auto arrowGetter = [&](P::ExpContext* e) {
      auto* g = new FunctionDef(SpanOf(e));
      // The function body is a block: the return is wrapped in one of the
      // expression's span.
      g->body = AsBlock(new ReturnNode(Node(e), SpanOf(e)), SpanOf(e));
      g->returnType = field->type;
      return g;
    };
    // With none of the three getter forms the property is automatic. The setter part below depends
    // on that flag, so this choice must come first.
    if (c->getBlock != nullptr) {
      field->getter = new FunctionDef(SpanOf(c->getBlock));
      field->getter->body = Block(c->getBlock);
      field->getter->returnType = field->type;
    } else if (c->arrow != nullptr) {
      field->getter = arrowGetter(c->arrow);
    } else if (c->getExp != nullptr) {
      field->getter = arrowGetter(c->getExp);
    } else {
      field->isAutoProperty = 1;
    }
    // No setter makes the property read-only. A setter without a block leaves isReadOnly and the
    // setter function unset, and a block becomes the setter unless the getter is automatic.
    if (c->setter == nullptr) {
      field->isReadOnly = 1;
    } else if (c->setBlock != nullptr) {
      if (field->isAutoProperty) {
        // An automatic getter has no storage a setter block could reach;
        // dropping the block silently would lose the code.
        if (ctx != nullptr)
          ctx->Error(field, "property " + field->name + " has an automatic getter and a setter block");
      } else {
        field->setter = new FunctionDef(SpanOf(c->setBlock));
        field->setter->body = Block(c->setBlock);
        field->setter->params.push_back(new bpParam("newValue", field->type));
        field->setter->returnType = bpType(TypeKind::Void);
      }
    }
    return field;
  }
  antlrcpp::Any visitClassDef(P::ClassDefContext* c) override { return Class(c); }
  antlrcpp::Any visitInterfaceDef(P::InterfaceDefContext* c) override { return Interface(c); }
  antlrcpp::Any visitExtensionDef(P::ExtensionDefContext* c) override { return Extension(c); }
  antlrcpp::Any visitEnumDef(P::EnumDefContext* c) override { return Enum(c); }
  antlrcpp::Any visitFunction(P::FunctionContext* c) override { return Function(c); }
  antlrcpp::Any visitTplfunction(P::TplfunctionContext* c) override { return TplFunction(c); }
  antlrcpp::Any visitConstructor(P::ConstructorContext* c) override { return Constructor(c); }
  antlrcpp::Any visitClassfield(P::ClassfieldContext* c) override { return Property(c); }
  antlrcpp::Any visitVariable(P::VariableContext* c) override { return Variables(c); }

  // ---- statements ----------------------------------------------------------
  antlrcpp::Any visitBlock(P::BlockContext* c) override { return NodeResult(Block(c)); }
  antlrcpp::Any visitReturn(P::ReturnContext* c) override {
    return NodeResult(new ReturnNode(Node(c->exp()), SpanOf(c)));
  }
  antlrcpp::Any visitVardef(P::VardefContext* c) override {
    std::vector<INode*> list;
    if (c->variable() != nullptr) BuildLocalVariables(list, c->variable());
    return list;
  }
  antlrcpp::Any visitOuterfunctioncall(P::OuterfunctioncallContext* c) override {
    // An increment, a bare call and an assignment share this rule. The increment is tested first
    // because it has no value either and would pass for a bare call.
    if (c->post != nullptr) return NodeResult(BuildIncrement(c, c->post, c->functioncallOrIndex()));
    if (c->value == nullptr) return NodeResult(Node(c->functioncallOrIndex()));
    return NodeResult(BuildAssignment(c, c->assigntoken(), c->value, c->functioncallOrIndex()));
  }
  antlrcpp::Any visitBreak(P::BreakContext* c) override {
    auto* n = new BreakNode();
    n->span = SpanOf(c);
    return NodeResult(n);
  }
  antlrcpp::Any visitContinue(P::ContinueContext* c) override {
    auto* n = new ContinueNode();
    n->span = SpanOf(c);
    return NodeResult(n);
  }
  INode* Loop(ParserRuleContext* c, P::BlockContext* body, P::ExpContext* cond, bool post) {
    auto* n = new WhileNode();
    n->span = SpanOf(c);
    // A missing body stays null, where Block on its own would make an empty one, so code that
    // walks loops has to allow for it; the for and foreach visits do the same.
    n->body = body != nullptr ? Block(body) : nullptr;
    n->condition = Node(cond);
    n->isDoWhile = post ? 1 : 0;
    return n;
  }
  antlrcpp::Any visitWhile(P::WhileContext* c) override { return NodeResult(Loop(c, c->block(), c->exp(), false)); }
  antlrcpp::Any visitDowhile(P::DowhileContext* c) override { return NodeResult(Loop(c, c->block(), c->exp(), true)); }
  antlrcpp::Any visitIf(P::IfContext* c) override {
    auto* first = new BranchNode();
    first->span = SpanOf(c);
    // A missing block becomes an empty one here, so thenBlock is set in each branch of the chain,
    // while elseBlock is set only where an else follows.
    first->thenBlock = c->thenBlock != nullptr ? Block(c->thenBlock) : new BlockNode();
    first->condition = Node(c->cond);
    BranchNode* current = first;
    // Each else-if moves into the else block of the branch before it: if a, else if b, else c
    // becomes branch a whose else block holds branch b, whose else block is c. current follows the
    // deepest branch, which is why the final else lands on b and not on a.
    for (P::ElseifContext* e : c->elseif()) {
      auto* next = new BranchNode();
      next->span = SpanOf(e);
      next->thenBlock = e->body != nullptr ? Block(e->body) : new BlockNode();
      next->condition = Node(e->cond);
      // The else part is a block: the chained branch goes into one of its span.
      current->elseBlock = AsBlock(next, SpanOf(e));
      current = next;
    }
    if (c->elseBlock != nullptr) current->elseBlock = Block(c->elseBlock);
    return NodeResult(first);
  }
  antlrcpp::Any visitForeach(P::ForeachContext* c) override {
    auto* n = new ForeachNode();
    n->span = SpanOf(c);
    n->body = c->block() != nullptr ? Block(c->block()) : nullptr;
    n->collection = Node(c->exp());
    n->variable = TextOf(c->NAME());
    return NodeResult(n);
  }
  antlrcpp::Any visitFor(P::ForContext* c) override {
    auto* n = new ForNode();
    n->span = SpanOf(c);
    // The step is one of three forms: an assignment, an increment or a call. With none of them it
    // stays unset, and a condition left out gives null by way of Node.
    if (c->assign() != nullptr)
      n->step = Node(c->assign());
    else if (c->postOp() != nullptr)
      n->step = Node(c->postOp());
    else if (c->functioncallOrIndex() != nullptr)
      n->step = Node(c->functioncallOrIndex());
    if (c->variable() != nullptr) BuildLocalVariables(n->init, c->variable());
    n->condition = Node(c->cond);
    n->body = c->block() != nullptr ? Block(c->block()) : nullptr;
    return NodeResult(n);
  }
  BlockNode* CaseBody(ParserRuleContext* c, const std::vector<P::StatContext*>& stats) {
    auto* block = new BlockNode(SpanOf(c));
    for (P::StatContext* s : stats) AppendStatement(block->statements, s);
    return block;
  }
  antlrcpp::Any visitSwitch(P::SwitchContext* c) override {
    auto* n = new SwitchNode();
    n->span = SpanOf(c);
    n->subject = Node(c->subject);
    for (P::T_caseContext* k : c->t_case()) {
      // caseValues and caseBodies run in step, entry i of one belonging to entry i of the other.
      // The empty list goes in first, so a case whose values are missing keeps its place. A case
      // of 1 and 2 gives one list of two nodes and one body.
      n->caseValues.emplace_back();
      if (k->t_case_values() != nullptr)
        for (P::T_case_valueContext* v : k->t_case_values()->t_case_value()) n->caseValues.back().push_back(Node(v));
      n->caseBodies.push_back(CaseBody(k, k->stat()));
    }
    if (P::Default_caseContext* d = c->default_case()) n->defaultBody = CaseBody(d, d->stat());
    return NodeResult(n);
  }
  antlrcpp::Any visitAssign(P::AssignContext* c) override {
    return NodeResult(BuildAssignment(c, c->assigntoken(), c->exp(), c->functioncallOrIndex()));
  }
  antlrcpp::Any visitPostOp(P::PostOpContext* c) override {
    return NodeResult(BuildIncrement(c, c->operatorUnaryPostStat(), c->target));
  }
  antlrcpp::Any visitT_case_value(P::T_case_valueContext* c) override {
    if (TerminalNode* ch = c->ONECHAR_STRING()) {
      auto* n = static_cast<CharNode*>(CharLiteral(ch->getText(), SpanOf(c)));
      n->isStatement = 0;
      return NodeResult(n);
    }
    // A label such as Owner.Member becomes the same access by name that an expression would give,
    // but with the whole label as the span of all three nodes.
    if (c->owner != nullptr) {
      auto* object = new VarNode(TextOf(c->owner), SpanOf(c), false);
      return NodeResult(new IndexNode(object, new StringNode(TextOf(c->member), SpanOf(c)), SpanOf(c), true));
    }
    if (P::Interpolated_regular_stringContext* s = c->interpolated_regular_string()) {
      // Only literal pieces are gathered, so the label is one StringNode without parts.
      std::string text;
      for (P::Interpolated_regular_string_partContext* part : s->interpolated_regular_string_part()) {
        if (TerminalNode* t = part->REGULAR_STRING_INSIDE())
          text += t->getText();
        else if (part->DOUBLE_DOLLAR() != nullptr)
          text += '$';
        else if (TerminalNode* e = part->REGULAR_CHAR_INSIDE())
          DecodeEscape(text, e->getText());
      }
      return NodeResult(new StringNode(text, SpanOf(c)));
    }
    if (c->children.empty()) return NodeResult(nullptr);
    return NodeResult(Node(c->children.front()));
  }
  antlrcpp::Any visitExplist(P::ExplistContext* c) override { return ExpList(c); }

  // ---- expressions ---------------------------------------------------------
  antlrcpp::Any visitEOptional(P::EOptionalContext* c) override {
    auto* n = new OptNode();
    n->span = SpanOf(c);
    n->value = Node(c->left);
    n->fallback = Node(c->right);
    return NodeResult(n);
  }
  antlrcpp::Any visitETernary(P::ETernaryContext* c) override {
    auto* n = new TernaryNode();
    n->span = SpanOf(c);
    n->thenValue = Node(c->whenTrue);
    n->elseValue = Node(c->whenFalse);
    n->condition = Node(c->cond);
    return NodeResult(n);
  }
  antlrcpp::Any visitEBitOr(P::EBitOrContext* c) override { return NodeResult(Binary("Bor", c->left, c->right, c)); }
  antlrcpp::Any visitEBitXor(P::EBitXorContext* c) override { return NodeResult(Binary("Xor", c->left, c->right, c)); }
  antlrcpp::Any visitEBitAnd(P::EBitAndContext* c) override { return NodeResult(Binary("Band", c->left, c->right, c)); }
  // And and Or become ordinary calls like the arithmetic operators: the tree itself does not say
  // that the right side may be skipped.
  antlrcpp::Any visitEAnd(P::EAndContext* c) override { return NodeResult(Binary("And", c->left, c->right, c)); }
  antlrcpp::Any visitEOr(P::EOrContext* c) override { return NodeResult(Binary("Or", c->left, c->right, c)); }
  antlrcpp::Any visitEBitShift(P::EBitShiftContext* c) override {
    // A token other than T7 counts as Shr, so an operator added to this rule needs its own test;
    // the visits for sums and products below work alike.
    return NodeResult(Binary(FirstTokenType(c->op) == P::T7 ? "Shl" : "Shr", c->left, c->right, c));
  }
  antlrcpp::Any visitEAddSub(P::EAddSubContext* c) override {
    return NodeResult(Binary(FirstTokenType(c->op) == P::T25 ? "Add" : "Sub", c->left, c->right, c));
  }
  antlrcpp::Any visitEMulDiv(P::EMulDivContext* c) override {
    const size_t t = FirstTokenType(c->op);
    return NodeResult(Binary(t == P::T27 ? "Mul" : t == P::T22 ? "Div" : "Mod", c->left, c->right, c));
  }
  antlrcpp::Any visitEComp(P::ECompContext* c) override {
    // Eq is the start value, and also the result for a token not listed. Le and Leq, and likewise
    // Ge and Geq, are separate methods chosen by separate tokens.
    const char* method = "Eq";
    switch (FirstTokenType(c->operatorComparison())) {
      case P::T15:
        method = "Neq";
        break;
      case P::T20:
        method = "Le";
        break;
      case P::T18:
        method = "Leq";
        break;
      case P::T21:
        method = "Ge";
        break;
      case P::T19:
        method = "Geq";
        break;
      default:
        break;
    }
    return NodeResult(Binary(method, c->left, c->right, c));
  }
  antlrcpp::Any visitEUnary(P::EUnaryContext* c) override {
    // A range token in front of its operand sets only to. visitEUnaryPost sets only from and
    // visitERange both, so an end that was not set marks the open side.
    const size_t t = FirstTokenType(c->operatorUnary());
    if (t == P::TRANGE || t == P::TRANGEL || t == P::TRANGER) {
      auto* n = new RangeNode();
      n->span = SpanOf(c);
      n->rangeKind = RangeMode(t);
      n->to = Node(c->operand);
      return NodeResult(n);
    }
    const char* method = t == P::T23 ? "Neg" : t == P::T28 ? "Not" : t == P::T1 ? "Bnot" : "Len";
    return NodeResult(OperatorCall(method, c->operand, {}, c));
  }
  antlrcpp::Any visitEUnaryPost(P::EUnaryPostContext* c) override {
    auto* n = new RangeNode();
    n->span = SpanOf(c);
    n->rangeKind = RangeMode(FirstTokenType(c->operatorUnaryPost()));
    n->from = Node(c->operand);
    return NodeResult(n);
  }
  antlrcpp::Any visitERange(P::ERangeContext* c) override {
    auto* n = new RangeNode();
    n->span = SpanOf(c);
    n->rangeKind = RangeMode(FirstTokenType(c->op));
    n->from = Node(c->left);
    n->to = Node(c->right);
    return NodeResult(n);
  }
  template <class T>
  INode* TypeTest(ParserRuleContext* c, P::ExpContext* left, P::TypeContext* type, Token* bind) {
    auto* n = new T();
    n->span = SpanOf(c);
    // The bound name is optional: x is Foo f stores f, while x is Foo stores an empty name. T must
    // offer the fields of both IsNode and AsNode used here.
    n->name = TextOf(bind);
    n->initializer = Node(left);
    n->type = new bpType(Type(type));
    return n;
  }
  antlrcpp::Any visitEIs(P::EIsContext* c) override {
    return NodeResult(TypeTest<IsNode>(c, c->left, c->targetType, c->bindName));
  }
  antlrcpp::Any visitEAs(P::EAsContext* c) override {
    return NodeResult(TypeTest<AsNode>(c, c->left, c->targetType, c->bindName));
  }
  antlrcpp::Any visitENew(P::ENewContext* c) override {
    auto* n = new NewNode();
    n->span = SpanOf(c);
    n->type = Type(c->newType);
    n->arguments = ExpList(c->explist());
    for (P::SetvariableContext* s : c->setvariable()) {
      INode* value = Node(s->exp());
      // The stored form holds an initializer only with its value.
      if (value == nullptr) continue;
      n->initializers.push_back(NamedInitializer{TextOf(s->NAME()), value});
    }
    return NodeResult(n);
  }
  antlrcpp::Any visitENewClass(P::ENewClassContext* c) override {
    auto* cls = new ClassDef(SpanOf(c));
    // The class has no written name, so it gets one from its node's address in hex: a node at
    // 0x7f10 is called Class7f10. No two living nodes share an address, but the name may change
    // from run to run. to_chars writes no closing zero, hence the string built from digits to end.
    char digits[2 * sizeof(uintptr_t) + 1];
    const auto end = std::to_chars(digits, digits + sizeof(digits), reinterpret_cast<uintptr_t>(cls), 16).ptr;
    cls->name = "Class" + std::string(digits, end);
    const bpType thisType(cls->name, 0);
    for (P::VariableContext* v : c->variable())
      for (VariableDef* d : Variables(v)) cls->fields.push_back(d);
    for (P::FunctionContext* f : c->function()) {
      FunctionDef* fn = Function(f);
      if (!fn->isStatic) InsertThis(fn, thisType);
      cls->functions.push_back(fn);
    }
    cls->constructors = new OverloadNode();
    // The class named in the expression is the base of this nameless one.
    cls->baseNames.push_back(TextOf(c->className));
    auto* n = new NewClassNode();
    n->span = SpanOf(c);
    n->classDef = cls;
    return NodeResult(n);
  }
  antlrcpp::Any visitERefFuncCall(P::ERefFuncCallContext* c) override {
    INode* n = Node(c->functioncallOrIndex());
    // Passing by ref counts as a write to the target. An element or member gets isWritten alone, a
    // variable isRef as well; other nodes pass unmarked.
    if (n != nullptr && n->kind == kIndexNode) static_cast<IndexNode*>(n)->isWritten = 1;
    if (n != nullptr && n->kind == kVarNode) {
      static_cast<VarNode*>(n)->isWritten = 1;
      static_cast<VarNode*>(n)->isRef = 1;
    }
    return NodeResult(n);
  }
  antlrcpp::Any visitEFuncCall(P::EFuncCallContext* c) override { return NodeResult(Node(c->functioncallOrIndex())); }
  antlrcpp::Any visitETable(P::ETableContext* c) override { return NodeResult(Node(c->tableconstructor())); }
  antlrcpp::Any visitEArray(P::EArrayContext* c) override { return NodeResult(Node(c->arrayconstructor())); }
  antlrcpp::Any visitFexp(P::FexpContext* c) override { return NodeResult(Node(c->exp())); }
  antlrcpp::Any visitFvar(P::FvarContext* c) override {
    return NodeResult(new VarNode(TextOf(c->varName), SpanOf(c), false));
  }
  INode* MemberAccess(ParserRuleContext* c, P::FunctioncallOrIndexContext* object, Token* member) {
    // The key's span is the member's token, while the index node spans the whole access, so the
    // place of b can be told from that of a.b. Both callers cast the result to IndexNode, so this
    // must return nothing else.
    auto* key =
        new StringNode(TextOf(member), member != nullptr ? TokenSpan::FromToken(TokenIndex(member)) : SpanOf(c));
    return new IndexNode(Node(object), key, SpanOf(c), true);
  }
  antlrcpp::Any visitIndexNameOrVar(P::IndexNameOrVarContext* c) override {
    auto* n = static_cast<IndexNode*>(MemberAccess(c, c->functioncallOrIndex(), c->member));
    if (P::TypelistContext* tl = c->typelist())
      for (P::TypeContext* t : tl->type()) n->typeArguments.push_back(Type(t));
    return NodeResult(n);
  }
  antlrcpp::Any visitEOptChain(P::EOptChainContext* c) override {
    auto* n = static_cast<IndexNode*>(MemberAccess(c, c->functioncallOrIndex(), c->member));
    n->isOptionalChain = 1;
    return NodeResult(n);
  }
  antlrcpp::Any visitFcall(P::FcallContext* c) override {
    INode* callee = Node(c->functioncallOrIndex());
    return NodeResult(new FunctionCallNode(callee, ExpList(c->explist()), SpanOf(c)));
  }
  antlrcpp::Any visitIndexExp(P::IndexExpContext* c) override {
    INode* object = Node(c->functioncallOrIndex());
    return NodeResult(new IndexNode(object, Node(c->exp()), SpanOf(c), false));
  }
  antlrcpp::Any visitEFuncDef(P::EFuncDefContext* c) override {
    auto* n = new FunctionNode(SpanOf(c));
    P::FunctiondefContext* f = c->functiondef();
    if (f == nullptr) return NodeResult(n);
    // A block is used as it is, an expression becomes a bare return node without the block that
    // property getters get, and with neither the body is an empty return. Code that reads body
    // must look at its kind.
    if (f->block() != nullptr)
      n->body = Block(f->block());
    else if (f->exp() != nullptr)
      n->body = new ReturnNode(Node(f->exp()), SpanOf(f->exp()));
    else
      n->body = new ReturnNode();
    // One bare name may stand in for the parameter list: x alone gives a parameter with a default
    // bpType, so no written type is known for it.
    if (f->paramlist() != nullptr)
      n->params = Params(f->paramlist());
    else if (TerminalNode* name = f->NAME())
      n->params.push_back(new bpParam(name->getText(), bpType(), SpanOf(name)));
    if (P::CapturelistContext* list = f->capturelist()) n->captures = Captures(list);
    return NodeResult(n);
  }
  static std::vector<bpCapture*> Captures(P::CapturelistContext* list) {
    std::vector<bpCapture*> out;
    for (P::CaptureContext* k : list->capture()) {
      // The numbers mean the same as in Ownership. The flag below is true for weak x, which has
      // two children, and false for x alone.
      const int32_t mode = k->unownedMark != nullptr ? 1 : k->weakMark != nullptr ? 2 : 0;
      // "More than one part": a mark word, the trailing '!', or both.
      out.push_back(new bpCapture(TextOf(k->NAME()), k->children.size() > 1, mode, SpanOf(k)));
    }
    return out;
  }
  antlrcpp::Any visitCapturelist(P::CapturelistContext* c) override { return Captures(c); }
  antlrcpp::Any visitArrayconstructor(P::ArrayconstructorContext* c) override {
    auto* n = new ArrayConstructor();
    n->span = SpanOf(c);
    if (P::EntrylistContext* list = c->entrylist())
      for (P::EntryContext* e : list->entry()) n->elements.push_back(Node(e->exp()));
    return NodeResult(n);
  }
  antlrcpp::Any visitTableconstructor(P::TableconstructorContext* c) override {
    auto* n = new MapConstructor();
    n->span = SpanOf(c);
    if (P::FieldlistContext* list = c->fieldlist()) {
      for (P::FieldContext* f : list->field()) {
        // Both lists grow together, even by a null, so that keys[i] keeps belonging to values[i].
        n->keys.push_back(Node(f->key));
        n->values.push_back(Node(f->value));
      }
    }
    return NodeResult(n);
  }

  // ---- literals ------------------------------------------------------------
  antlrcpp::Any visitENull(P::ENullContext* c) override {
    auto* n = new NullNode();
    n->span = SpanOf(c);
    return NodeResult(n);
  }
  INode* Bool(ParserRuleContext* c, bool value) {
    auto* n = new BoolNode();
    n->span = SpanOf(c);
    n->value = value ? 1 : 0;
    return n;
  }
  antlrcpp::Any visitETrue(P::ETrueContext* c) override { return NodeResult(Bool(c, true)); }
  antlrcpp::Any visitEFalse(P::EFalseContext* c) override { return NodeResult(Bool(c, false)); }
  antlrcpp::Any visitEInt(P::EIntContext* c) override { return NodeResult(Node(c->t_int())); }
  antlrcpp::Any visitEDouble(P::EDoubleContext* c) override { return NodeResult(Node(c->t_double())); }
  antlrcpp::Any visitT_int(P::T_intContext* c) override {
    // The suffix picks the node and is removed before the number is parsed: 12L is cut to 12 and
    // becomes an Int64Node, while 12 becomes an IntNode.
    std::string text = c->getText();
    if (!text.empty() && (text.back() == 'L' || text.back() == 'l')) {
      text.pop_back();
      auto* n = new Int64Node();
      n->span = SpanOf(c);
      n->value = ParseInt64Literal(text);
      return NodeResult(n);
    }
    auto* n = new IntNode();
    n->span = SpanOf(c);
    n->value = ParseIntLiteral(text);
    return NodeResult(n);
  }
  antlrcpp::Any visitT_double(P::T_doubleContext* c) override {
    std::string text = c->getText();
    // 1.5d makes a DoubleNode and 1.5 a FloatNode, whose value is parsed first and then narrowed
    // to float.
    if (!text.empty() && text.back() == 'd') {
      text.pop_back();
      auto* n = new DoubleNode();
      n->span = SpanOf(c);
      n->value = ParseFloatLiteral(text);
      return NodeResult(n);
    }
    auto* n = new FloatNode();
    n->span = SpanOf(c);
    n->value = static_cast<float>(ParseFloatLiteral(text));
    return NodeResult(n);
  }
  static INode* CharLiteral(const std::string& quoted, TokenSpan span) {
    // The first and last characters are the quotes; text shorter than two characters gives an
    // empty inner part.
    std::string inner = quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : std::string();
    std::string decoded;
    if (!inner.empty() && inner[0] == '\\')
      DecodeEscape(decoded, inner);
    else
      decoded = inner;
    auto* n = new CharNode();
    n->span = span;
    // A CharNode holds one UTF-16 unit, so only the first of the decoded text is kept.
    n->value = FirstUtf16Unit(decoded);
    return n;
  }
  antlrcpp::Any visitEOneChar(P::EOneCharContext* c) override {
    return NodeResult(CharLiteral(c->getText(), SpanOf(c)));
  }
  // Shared by regular and verbatim strings: literal pieces collect in
  // `pending`, interpolations become parts with their formats.
  template <class Part>
  INode* StringLiteral(ParserRuleContext* c, bool wide, const std::vector<Part*>& parts) {
    // For "hi $name!" the text is "hi " and the parts are the variable name and "!", both with an
    // empty format: what stands before the first interpolation goes to n->text, and literals after
    // it become StringNode parts.
    auto* n = new StringNode(std::string(), SpanOf(c));
    n->isWide = wide ? 1 : 0;
    std::string pending;
    bool leading = true;
    auto flush = [&] {
      // The first flush settles n->text, even when nothing precedes the interpolation. Later ones
      // add a part only when there is text, so two interpolations side by side have no empty
      // literal between them.
      if (leading) {
        n->text = std::move(pending);
        pending.clear();
        leading = false;
      }
      if (!pending.empty()) {
        n->formats.emplace_back();
        n->parts.push_back(new StringNode(pending, TokenSpan()));
        pending.clear();
      }
    };
    for (Part* part : parts) {
      for (antlr4::tree::ParseTree* child : part->children) {
        if (auto* t = dynamic_cast<TerminalNode*>(child)) {
          // The token type decides what is added: plain text as it stands, a double dollar as one,
          // an escape decoded, a doubled quote of a verbatim string as one. A simple name loses
          // its first character and becomes a variable.
          const size_t type = t->getSymbol()->getType();
          if (type == P::REGULAR_STRING_INSIDE || type == P::VERBATIM_INSIDE_STRING)
            pending += t->getText();
          else if (type == P::DOUBLE_DOLLAR)
            pending += '$';
          else if (type == P::REGULAR_CHAR_INSIDE)
            DecodeEscape(pending, t->getText());
          else if (type == P::VERBATIM_DOUBLE_QUOTE_INSIDE)
            pending += '"';
          else if (type == P::SIMPLE_NAME) {
            flush();
            n->formats.emplace_back();
            n->parts.push_back(new VarNode(t->getText().substr(1), SpanOf(part), false));
          }
        } else if (auto* e = dynamic_cast<P::Interpolated_string_expressionContext*>(child)) {
          // Found by its class: the part begins with OPEN_BRACE_INSIDE.
          flush();
          // formats gets an entry with each part, empty when no format was written, so that
          // formats[i] goes with parts[i]. An interpolation without an expression adds a null
          // part.
          std::string format;
          for (TerminalNode* f : e->FORMAT_STRING()) format += f->getText();
          n->formats.push_back(std::move(format));
          n->parts.push_back(e->exp().empty() ? nullptr : Node(e->exp(0)));
        }
      }
    }
    // Text is left at the end. With no interpolation seen it is the whole string and parts stays
    // empty; otherwise it becomes the last part.
    if (!pending.empty()) {
      if (leading) {
        n->text = std::move(pending);
      } else {
        n->parts.push_back(new StringNode(pending, TokenSpan()));
        n->formats.emplace_back();
      }
    }
    return n;
  }
  antlrcpp::Any visitEInterpolatedString(P::EInterpolatedStringContext* c) override {
    P::Interpolated_regular_stringContext* s = c->interpolated_regular_string();
    if (s == nullptr) return NodeResult(new StringNode(std::string(), SpanOf(c)));
    const bool wide = FirstTokenType(s) == P::INTERPOLATED_REGULAR_WSTRING_START;
    return NodeResult(StringLiteral(s, wide, s->interpolated_regular_string_part()));
  }
  antlrcpp::Any visitEInterpolatedVString(P::EInterpolatedVStringContext* c) override {
    P::Interpolated_verbatim_stringContext* s = c->interpolated_verbatim_string();
    if (s == nullptr) return NodeResult(new StringNode(std::string(), SpanOf(c)));
    const bool wide = FirstTokenType(s) == P::INTERPOLATED_VERBATIM_WSTRING_START;
    return NodeResult(StringLiteral(s, wide, s->interpolated_verbatim_string_part()));
  }
  antlrcpp::Any visitERegex(P::ERegexContext* c) override {
    auto* n = new NewNode();
    n->span = SpanOf(c);
    n->type = bpType("Regex", 0);
    const std::string text = c->getText();
    // The last slash is the closing one, so slashes inside the pattern stay. /ab+/gi has it at 4:
    // the pattern is the 3 characters from 1, ab+, and the flags are gi. Backslashes are passed on
    // undecoded.
    const size_t slash = text.rfind('/');
    const std::string pattern = slash != std::string::npos && slash >= 1 ? text.substr(1, slash - 1) : std::string();
    const std::string flags = slash != std::string::npos ? text.substr(slash + 1) : std::string();
    n->arguments.push_back(new StringNode(pattern, SpanOf(c)));
    n->arguments.push_back(new StringNode(flags, SpanOf(c)));
    return NodeResult(n);
  }

  // Contexts their parents read directly: the integer 0, or nothing.
#define KES_TAVRO_ZERO_VISIT(Name) \
  antlrcpp::Any visit##Name(P::Name##Context*) override { return antlrcpp::Any(0); }
  // A visit that reaches one of these contexts yields an int, which AnyToNode turns into null and
  // AppendStatement ignores.
  KES_TAVRO_ZERO_VISIT(Arrs)
  KES_TAVRO_ZERO_VISIT(Namelist)
  KES_TAVRO_ZERO_VISIT(Setvariable)
  KES_TAVRO_ZERO_VISIT(Subconstructor)
  KES_TAVRO_ZERO_VISIT(Variableinner_type)
  KES_TAVRO_ZERO_VISIT(Variableinner_var)
  KES_TAVRO_ZERO_VISIT(Elseif)
  KES_TAVRO_ZERO_VISIT(T_case)
  KES_TAVRO_ZERO_VISIT(Default_case)
  KES_TAVRO_ZERO_VISIT(T_case_values)
  KES_TAVRO_ZERO_VISIT(Assigntoken)
  KES_TAVRO_ZERO_VISIT(Functiondef)
  KES_TAVRO_ZERO_VISIT(Capture)
  KES_TAVRO_ZERO_VISIT(Entrylist)
  KES_TAVRO_ZERO_VISIT(Entry)
  KES_TAVRO_ZERO_VISIT(Fieldlist)
  KES_TAVRO_ZERO_VISIT(Field)
  KES_TAVRO_ZERO_VISIT(OperatorComparison)
  KES_TAVRO_ZERO_VISIT(OperatorAddSub)
  KES_TAVRO_ZERO_VISIT(OperatorMulDivMod)
  KES_TAVRO_ZERO_VISIT(OperatorShift)
  KES_TAVRO_ZERO_VISIT(OperatorUnary)
  KES_TAVRO_ZERO_VISIT(OperatorUnaryPostStat)
  KES_TAVRO_ZERO_VISIT(OperatorUnaryPost)
  KES_TAVRO_ZERO_VISIT(OperatorRange)
  KES_TAVRO_ZERO_VISIT(Interpolated_regular_string)
  KES_TAVRO_ZERO_VISIT(Interpolated_verbatim_string)
  KES_TAVRO_ZERO_VISIT(Interpolated_regular_string_part)
  KES_TAVRO_ZERO_VISIT(Interpolated_verbatim_string_part)
  KES_TAVRO_ZERO_VISIT(Interpolated_string_expression)
#undef KES_TAVRO_ZERO_VISIT
  antlrcpp::Any visitEnumlist(P::EnumlistContext*) override { return antlrcpp::Any(); }
  antlrcpp::Any visitEnumValue(P::EnumValueContext*) override { return antlrcpp::Any(); }
  antlrcpp::Any visitTypelist(P::TypelistContext*) override { return antlrcpp::Any(); }
  antlrcpp::Any visitIfunction(P::IfunctionContext* c) override { return InterfaceFunction(c); }

 private:
  CheckContext* ctx;
};

// One caller's row: how the text is read, parsed and built.
struct BuildRow {
  TavroInputMode mode = TavroInputMode::kUtf8;
  bool tokenList = true;  // TTokenStream over the collected list, else CommonTokenStream
  // SLL prediction is the quicker mode but may report an error in text that full LL would accept.
  // BuildTypeText asks for a full LL mode.
  antlr4::atn::PredictionMode prediction = antlr4::atn::PredictionMode::SLL;
  // Off for the colouring and type-text rows, which build from the tree that error recovery
  // leaves, gaps included.
  bool stopOnSyntaxError = true;
  // On for project and colouring builds. The other entries add their types to what the table
  // already holds.
  bool clearTypeTable = false;
  // The build callback casts the tree or its result to this rule's type, so the two must be
  // changed together.
  TavroEntryRule rule = TavroEntryRule::kCompileUnit;
};

// The failure has no known place in the text, so its error gets the span of token 0. Without a
// context, as in BuildSignatureText, it goes to the log alone.
void RecordFailure(CheckContext* ctx, const std::string& message) {
  if (LogLevel >= kLogError) KES_LOG(kLogError, "building Tavro syntax trees failed: %s", message.c_str());
  if (ctx != nullptr) ctx->errors.push_back(CompileError{message, kCompileError, TokenSpan(0, 0)});
}

// Runs lexer, parser and `build` for one row; false when no tree was built.
void CopyTokens(const std::vector<std::unique_ptr<Token>>& tokens, const TavroCharStream& input,
                std::vector<BuiltToken>& out) {
  out.clear();
  out.reserve(tokens.size());
  for (const auto& t : tokens) {
    BuiltToken b;
    b.type = static_cast<int32_t>(t->getType());
    b.channel = static_cast<int32_t>(t->getChannel());
    b.text = t->getType() == Token::EOF ? std::string("<EOF>") : t->getText();
    b.line = static_cast<int32_t>(t->getLine());
    b.column = static_cast<int32_t>(t->getCharPositionInLine());
    b.first = static_cast<int64_t>(t->getStartIndex());
    // In an empty text the EOF token starts at 0 and stops one before, which as size_t is the
    // largest value. Through ssize_t it becomes -1, also where size_t has 32 bits, and lastByte is
    // then set to 0.
    b.last = static_cast<int64_t>(static_cast<ssize_t>(t->getStopIndex()));
    // Token positions count the stream's characters, and ByteOffset turns them into byte
    // positions. In UTF-8 text the two part after the first character longer than one byte.
    b.firstByte = static_cast<int64_t>(input.ByteOffset(static_cast<size_t>(b.first)));
    b.lastByte = b.last >= 0 ? static_cast<int64_t>(input.ByteOffset(static_cast<size_t>(b.last))) : 0;
    out.push_back(std::move(b));
  }
}

template <class Build>
bool RunBuild(std::string_view text, const BuildRow& row, CheckContext* ctx, const TavroBuildOptions& options,
              Build&& build, std::vector<BuiltToken>* tokensOut = nullptr) {
  // What the parser runtime, the literal readers or the visits throw ends here as a recorded
  // failure and a false result. Lexer, tokens and parse tree are locals that die on return, so
  // build must take out what it needs; the spans hold token indexes, not tokens.
  try {
    TavroCharStream input(text, row.mode);
    TavroLexer lexer(&input);
    // Takes off the runtime's default listener, which prints to the console; the parser gets the
    // same treatment below.
    lexer.removeErrorListeners();
    std::vector<std::unique_ptr<Token>> tokens;
    std::unique_ptr<antlr4::CommonTokenStream> common;
    // Gives the listener the index the next token will get, because a lexer error comes before
    // that token is in the list. common is captured by reference since it is filled in later.
    std::function<int32_t()> nextIndex = [&] { return static_cast<int32_t>(common ? common->size() : tokens.size()); };
    ErrorListener listener{std::string(text), ctx, nextIndex};
    lexer.addErrorListener(&listener);
    std::unique_ptr<antlr4::TokenStream> stream;
    if (row.tokenList) {
      CollectTokenList(lexer, tokens);
      // Copied before parsing, so the caller has the tokens even when the text has syntax errors
      // and no tree comes out.
      if (tokensOut != nullptr) CopyTokens(tokens, input, *tokensOut);
      stream = std::make_unique<TTokenStream>(tokens, &lexer);
    } else {
      common = std::make_unique<antlr4::CommonTokenStream>(&lexer);
    }
    TavroParser parser(stream ? stream.get() : static_cast<antlr4::TokenStream*>(common.get()));
    parser.removeErrorListeners();
    parser.addErrorListener(&listener);
    parser.getInterpreter<antlr4::atn::ParserATNSimulator>()->setPredictionMode(row.prediction);
    antlr4::ParserRuleContext* tree = ParseTavroEntry(parser, row.rule);
    // The listener hears lexer and parser alike, so a bad character stops the build as a bad
    // statement does.
    if (tree == nullptr || (row.stopOnSyntaxError && listener.hasError)) return false;
    // Measured before the visits, which recurse with the tree, so nesting beyond the limit becomes
    // an error instead of using up the stack. The limit holds for the colouring rows too.
    const size_t depth = ParseTreeDepth(tree);
    if (depth > options.maxParseDepth) {
      const std::string message =
          "source nested " + std::to_string(depth) + " levels deep, more than " + std::to_string(options.maxParseDepth);
      if (LogLevel >= kLogWarning) KES_LOG(kLogWarning, "%s", message.c_str());
      if (ctx != nullptr) ctx->errors.push_back(CompileError{message, kCompileError, SpanOf(tree)});
      return false;
    }
    // Placed after the checks above, so a build that fails in them leaves the last table as it
    // was, and before the visits, because Type fills the table during them.
    if (row.clearTypeTable) TypeAtToken().Clear();
    TavroTreeCreator creator(ctx);
    build(creator, tree);
    return true;
  } catch (const std::exception& e) {
    RecordFailure(ctx, e.what());
  } catch (...) {
    RecordFailure(ctx, "unknown exception");
  }
  return false;
}

}  // namespace

// Entry i is the line of token i, so a token index from a span can be used on it directly.
std::vector<int32_t> TokenLines(const std::vector<BuiltToken>& tokens) {
  std::vector<int32_t> lines;
  lines.reserve(tokens.size());
  for (const BuiltToken& t : tokens) lines.push_back(t.line);
  return lines;
}

// out is assigned only once the visits are done, so a build that fails before then leaves it as it
// was. On success the caller owns the nodes. The cast holds because the default rule leads to
// visitCompileUnit.
bool BuildProjectTrees(std::string_view text, CheckContext& ctx, CompileResult& out, const TavroBuildOptions& options) {
  BuildRow row;
  row.clearTypeTable = true;
  return RunBuild(text, row, &ctx, options, [&](TavroTreeCreator& creator, antlr4::ParserRuleContext* tree) {
    out = creator.visit(tree).as<CompileResult>();
  });
}

// Here tokens may be filled even though false comes back, since they are copied before the parse.
bool BuildProjectTrees(std::string_view text, CheckContext& ctx, CompileResult& out, std::vector<BuiltToken>& tokens,
                       const TavroBuildOptions& options) {
  BuildRow row;
  row.clearTypeTable = true;
  return RunBuild(
      text, row, &ctx, options,
      [&](TavroTreeCreator& creator, antlr4::ParserRuleContext* tree) { out = creator.visit(tree).as<CompileResult>(); },
      &tokens);
}

// Null when the text cannot be built; a block, even an empty one, belongs to the caller. Block is
// called directly, so the result needs no Any.
BlockNode* BuildSnippetTree(std::string_view text, CheckContext& ctx, const TavroBuildOptions& options) {
  BuildRow row;
  row.rule = TavroEntryRule::kBlock;
  BlockNode* block = nullptr;
  RunBuild(text, row, &ctx, options, [&](TavroTreeCreator& creator, antlr4::ParserRuleContext* tree) {
    block = creator.Block(static_cast<P::BlockContext*>(tree));
  });
  return block;
}

// True does not mean correct source: the trees are built in spite of syntax errors and may hold
// null children. False is left for nesting beyond the limit, a missing tree or an exception.
bool BuildColouringTrees(std::string_view text, CheckContext& ctx, CompileResult& out,
                         const TavroBuildOptions& options) {
  BuildRow row;
  row.stopOnSyntaxError = false;
  row.clearTypeTable = true;
  return RunBuild(text, row, &ctx, options, [&](TavroTreeCreator& creator, antlr4::ParserRuleContext* tree) {
    out = creator.visit(tree).as<CompileResult>();
  });
}

// Trees and tokens come from the same lexer run, so the token indexes in the spans fit this list.
bool BuildColouringTrees(std::string_view text, CheckContext& ctx, CompileResult& out,
                         std::vector<BuiltToken>& tokens, const TavroBuildOptions& options) {
  BuildRow row;
  row.stopOnSyntaxError = false;
  row.clearTypeTable = true;
  return RunBuild(
      text, row, &ctx, options,
      [&](TavroTreeCreator& creator, antlr4::ParserRuleContext* tree) { out = creator.visit(tree).as<CompileResult>(); },
      &tokens);
}

// A type comes back in any case: a default bpType when the build fails, perhaps a partly read one
// after a syntax error. The caller has to look at ctx to tell them from a good one.
bpType BuildTypeText(std::string_view text, CheckContext& ctx, const TavroBuildOptions& options) {
  BuildRow row;
  row.mode = TavroInputMode::kBytes;
  row.tokenList = false;
  row.prediction = antlr4::atn::PredictionMode::LL_EXACT_AMBIG_DETECTION;
  row.stopOnSyntaxError = false;
  row.rule = TavroEntryRule::kTypeEof;
  bpType type;
  RunBuild(text, row, &ctx, options, [&](TavroTreeCreator& creator, antlr4::ParserRuleContext* tree) {
    type = creator.Type(static_cast<P::TypeEofContext*>(tree)->type());
  });
  return type;
}

// No context is passed, so the caller learns of a fault only from the result: a failed build gives
// the plain FuncPtr type set here.
bpType BuildSignatureText(std::string_view text, const TavroBuildOptions& options) {
  BuildRow row;
  row.mode = TavroInputMode::kBytes;
  row.tokenList = false;
  row.stopOnSyntaxError = false;
  row.rule = TavroEntryRule::kTypeList;
  bpType type(TypeKind::FuncPtr);
  RunBuild(text, row, nullptr, options, [&](TavroTreeCreator& creator, antlr4::ParserRuleContext* tree) {
    type = creator.visit(tree).as<bpType>();
  });
  return type;
}
