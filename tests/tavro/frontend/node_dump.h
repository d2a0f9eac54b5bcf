/*
 * Turns a syntax tree into text, so that a table can compare a whole tree with one expected
 * string. Dump picks a form by the node's kind, casts to the matching type and recurses into the
 * children; the small helpers join lists and add ownership prefixes, and function headers have a
 * helper of their own because accessors print through it too. The trees are read and never changed
 * or freed, and nothing is kept between calls. An absent child still leaves a trace in many forms,
 * so two trees that differ in shape rarely print alike.
 */
#pragma once
// A compact printer of syntax trees for the tree creator's tables: every
// field the visits fill, which source printing partly hides (ownership,
// marks, formats, spans of empty blocks, accessor bodies).
#include <string>
#include <vector>

#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/statement_nodes.h"

namespace tavro_dump {

// Declared ahead of its body because List and Function call it while it calls them back.
std::string Dump(const INode* n);

// Works on a vector of any node type, since the elements convert to const INode*. The separator
// goes between elements, so an empty list gives an empty string and a null element prints as "_".
template <class T>
std::string List(const std::vector<T*>& nodes, const char* sep = ", ") {
  std::string out;
  for (size_t i = 0; i < nodes.size(); ++i) out += (i > 0 ? sep : "") + Dump(nodes[i]);
  return out;
}

// Joins with a bare comma, so two type arguments read "int,float" where List would put a space
// after the comma.
inline std::string Types(const std::vector<bpType>& types) {
  std::string out;
  for (size_t i = 0; i < types.size(); ++i) out += (i > 0 ? "," : "") + types[i].ToString();
  return out;
}

// The word carries its own trailing space, so callers can put a type or a name straight after it.
// Values other than 1 and 2 print nothing.
inline std::string Mode(int32_t refMode) { return refMode == 1 ? "unowned " : refMode == 2 ? "weak " : ""; }

// Needs a non-null function; the property case tests its getter and setter before calling. A plain
// int F(int p) { return p; } of special kind 0 reads "fun0 int F(int p) {return p}".
inline std::string Function(const FunctionDef* f) {
  std::string out;
  if (f->isStatic) out += "static ";
  if (f->isVirtual) out += "virtual ";
  if (f->isOverride) out += "override ";
  // The special kind is printed as its number, so functions that differ in nothing else still give
  // different dumps.
  out += "fun" + std::to_string(f->specialKind) + " " + f->returnType.ToString() + " " + f->name;
  if (!f->templateParams.empty()) {
    out += "<";
    for (size_t i = 0; i < f->templateParams.size(); ++i) out += (i > 0 ? "," : "") + f->templateParams[i];
    out += ">";
  }
  out += "(" + List(f->params) + ")";
  for (const ConstructorCall& c : f->constructorCalls) out += " :" + c.name + "(" + List(c.arguments) + ")";
  // A missing body prints "_", which keeps it apart from an empty one, "{}".
  return out + " " + Dump(f->body);
}

inline std::string Dump(const INode* n) {
  // Lets the cases below pass optional children without a test: a return without a value gives
  // "return _".
  if (n == nullptr) return "_";
  switch (n->kind) {
    case kIntNode:
      return std::to_string(static_cast<const IntNode*>(n)->value);
    // The suffixes keep literals of equal value but different type apart: 1, 1L, 1.000000f and
    // 1.000000d. std::to_string writes six decimals, so smaller differences between floating
    // values don't show.
    case kInt64Node:
      return std::to_string(static_cast<const Int64Node*>(n)->value) + "L";
    case kFloatNode:
      return std::to_string(static_cast<const FloatNode*>(n)->value) + "f";
    case kDoubleNode:
      return std::to_string(static_cast<const DoubleNode*>(n)->value) + "d";
    case kCharNode:
      return "c" + std::to_string(static_cast<const CharNode*>(n)->value);
    case kBoolNode:
      return static_cast<const BoolNode*>(n)->value ? "true" : "false";
    case kNullNode:
      return "null";
    case kStringNode: {
      auto* s = static_cast<const StringNode*>(n);
      std::string out = std::string(s->isWide ? "L" : "") + "\"" + s->text + "\"";
      // A part x with the format "0.0" adds +{x|0.0}. The index is tested against formats as well,
      // because that list may be shorter than parts.
      for (size_t i = 0; i < s->parts.size(); ++i)
        out += "+{" + Dump(s->parts[i]) + (i < s->formats.size() && !s->formats[i].empty() ? "|" + s->formats[i] : "") +
               "}";
      // Marks a node whose two lists have drifted apart, which the loop above would otherwise pass
      // over.
      if (s->formats.size() != s->parts.size()) out += "!formats";
      return out;
    }
    case kVarNode: {
      auto* v = static_cast<const VarNode*>(n);
      // The two marks are printed independently: one of them gives &x, both give &&x.
      return std::string(v->isRef ? "&" : "") + (v->isWritten ? "&" : "") + v->name;
    }
    case kIndexNode: {
      auto* x = static_cast<const IndexNode*>(n);
      std::string out = x->isWritten ? "&" : "";
      if (!x->isMember) return out + Dump(x->object) + "[" + Dump(x->key) + "]";
      // A member name normally sits in a string node and is printed without quotes, as in a.b.
      // Another kind of key gets a "?" in front, so a null key reads a.?_ and can't be mistaken
      // for a name.
      const std::string key = x->key != nullptr && x->key->kind == kStringNode
                                  ? static_cast<const StringNode*>(x->key)->text
                                  : "?" + Dump(x->key);
      out += Dump(x->object) + (x->isOptionalChain ? "?." : ".") + key;
      if (!x->typeArguments.empty()) out += "<" + Types(x->typeArguments) + ">";
      return out;
    }
    case kFunctionCallNode: {
      auto* c = static_cast<const FunctionCallNode*>(n);
      return Dump(c->callee) + "(" + List(c->arguments) + ")";
    }
    case kAssignNode: {
      auto* a = static_cast<const AssignNode*>(n);
      // The parentheses show the nesting itself: (a = (b = c)) has the inner assignment in the
      // value, ((a = b) = c) has it in the target.
      return "(" + Dump(a->target) + " = " + Dump(a->value) + ")";
    }
    case kVarDefNode: {
      auto* d = static_cast<const VarDefNode*>(n);
      return "let " + Mode(d->refMode) + (d->type != nullptr ? d->type->ToString() : std::string("var")) + " " +
             d->name + (d->initializer != nullptr ? " = " + Dump(d->initializer) : "");
    }
    case kIsNode:
    case kAsNode: {
      // Both tests reuse the variable definition node: the value tested is its initializer, and
      // the name is empty when the source binds none.
      auto* d = static_cast<const VarDefNode*>(n);
      return "(" + Dump(d->initializer) + (n->kind == kIsNode ? " is " : " as ") +
             (d->type != nullptr ? d->type->ToString() : "_") + (d->name.empty() ? "" : " " + d->name) + ")";
    }
    case kNewNode: {
      auto* x = static_cast<const NewNode*>(n);
      std::string out = "new " + x->type.ToString() + "(" + List(x->arguments) + ")";
      for (const NamedInitializer& i : x->initializers) out += "{" + i.name + "=" + Dump(i.value) + "}";
      return out;
    }
    case kRangeNode: {
      auto* r = static_cast<const RangeNode*>(n);
      return "(" + Dump(r->from) + " range" + std::to_string(r->rangeKind) + " " + Dump(r->to) + ")";
    }
    case kTernaryNode: {
      auto* t = static_cast<const TernaryNode*>(n);
      return "(" + Dump(t->condition) + " ? " + Dump(t->thenValue) + " : " + Dump(t->elseValue) + ")";
    }
    case kOptNode: {
      auto* o = static_cast<const OptNode*>(n);
      return "(" + Dump(o->value) + " ?? " + Dump(o->fallback) + ")";
    }
    case kArrayConstructor:
      return "[" + List(static_cast<const ArrayConstructor*>(n)->elements) + "]";
    case kMapConstructor: {
      auto* m = static_cast<const MapConstructor*>(n);
      // Keys and values are joined separately, so two entries read ["a", "b" : 1, 2] and lists of
      // unequal length show. An empty map gives "[ : ]", an empty array "[]".
      return "[" + List(m->keys) + " : " + List(m->values) + "]";
    }
    case kFunctionNode: {
      auto* f = static_cast<const FunctionNode*>(n);
      std::string out = "fn";
      if (!f->captures.empty()) {
        out += "[";
        for (size_t i = 0; i < f->captures.size(); ++i)
          out += (i > 0 ? ", " : "") + Mode(f->captures[i]->refMode) + f->captures[i]->name +
                 (f->captures[i]->isCompound ? "!" : "");
        out += "]";
      }
      return out + "(" + List(f->params) + ") " + Dump(f->body);
    }
    case kParam: {
      auto* p = static_cast<const bpParam*>(n);
      return std::string(p->type.isRef ? "ref " : "") + p->type.ToString(true) + " " + p->name;
    }
    case kReturnNode:
      return "return " + Dump(static_cast<const ReturnNode*>(n)->value);
    case kBreakNode:
      return "break";
    case kContinueNode:
      return "continue";
    case kBlockNode:
      return "{" + List(static_cast<const BlockNode*>(n)->statements, "; ") + "}";
    case kBranchNode: {
      auto* b = static_cast<const BranchNode*>(n);
      return "if " + Dump(b->condition) + " " + Dump(b->thenBlock) +
             (b->elseBlock ? " else " + Dump(b->elseBlock) : "");
    }
    case kWhileNode: {
      auto* w = static_cast<const WhileNode*>(n);
      // The condition comes before the body for both loops, although a do loop has it last in the
      // source.
      return std::string(w->isDoWhile ? "do " : "while ") + Dump(w->condition) + " " + Dump(w->body);
    }
    case kForNode: {
      auto* f = static_cast<const ForNode*>(n);
      // With no init nodes, a null condition and a null step, an empty loop reads "for (; _; _)
      // {}".
      return "for (" + List(f->init) + "; " + Dump(f->condition) + "; " + Dump(f->step) + ") " + Dump(f->body);
    }
    case kForeachNode: {
      auto* f = static_cast<const ForeachNode*>(n);
      return "for " + f->variable + " in " + Dump(f->collection) + " " + Dump(f->body);
    }
    case kSwitchNode: {
      auto* s = static_cast<const SwitchNode*>(n);
      std::string out = "switch " + Dump(s->subject);
      for (size_t i = 0; i < s->caseValues.size(); ++i)
        out += " case " + List(s->caseValues[i]) + ": " + (i < s->caseBodies.size() ? Dump(s->caseBodies[i]) : "?");
      if (s->defaultBody != nullptr) out += " default: " + Dump(s->defaultBody);
      return out;
    }
    case kNewClassNode: {
      auto* c = static_cast<const NewClassNode*>(n);
      return "newclass " + Dump(c->classDef);
    }
    case kFunctionDef:
      return Function(static_cast<const FunctionDef*>(n));
    case kVariableDef: {
      auto* v = static_cast<const VariableDef*>(n);
      return std::string(v->isStatic ? "static " : "") + (v->isOutlet ? "outlet " : "") + Mode(v->refMode) +
             (v->type != nullptr ? v->type->ToString() : std::string("var")) + " " + v->name +
             (v->initializer != nullptr ? " = " + Dump(v->initializer) : "");
    }
    case kFieldDef: {
      auto* f = static_cast<const FieldDef*>(n);
      std::string out = std::string(f->isStatic ? "static " : "") + "prop " + f->type.ToString() + " " + f->name;
      if (f->isAutoProperty) out += " auto";
      if (f->isReadOnly) out += " readonly";
      if (f->getter != nullptr) out += " get:" + Function(f->getter);
      if (f->setter != nullptr) out += " set:" + Function(f->setter);
      if (f->defaultValue != nullptr) out += " = " + Dump(f->defaultValue);
      return out;
    }
    case kIFunctionDef: {
      auto* f = static_cast<const IFunctionDef*>(n);
      return "ifun " + f->returnType.ToString() + " " + f->name + "(" + List(f->params) + ")";
    }
    case kClassDef: {
      auto* c = static_cast<const ClassDef*>(n);
      std::string out = std::string(c->isInterface ? "interface " : "class ") + c->name;
      if (!c->templateParams.empty()) {
        out += "<";
        for (size_t i = 0; i < c->templateParams.size(); ++i) out += (i > 0 ? "," : "") + c->templateParams[i];
        out += ">";
      }
      for (size_t i = 0; i < c->baseNames.size(); ++i) out += (i == 0 ? " : " : ", ") + c->baseNames[i];
      out += " {";
      // Leaves out a section whose text is empty, so a class with one field reads "class A {
      // fields[int x] }" and an empty one "class A { }". Sections come in a fixed order, whatever
      // the order of members in the source.
      auto section = [&](const char* name, const std::string& text) {
        if (!text.empty()) out += std::string(" ") + name + "[" + text + "]";
      };
      section("fields", List(c->fields, "; "));
      section("functions", List(c->functions, "; "));
      section("properties", List(c->properties, "; "));
      section("ifunctions", List(c->interfaceFunctions, "; "));
      // Constructors hang off an object of their own that may be null, so it is tested before its
      // list is read.
      if (c->constructors != nullptr) section("ctors", List(c->constructors->functions, "; "));
      if (c->destructor != nullptr) section("dtor", Dump(c->destructor));
      if (c->staticConstructor != nullptr) section("static", Dump(c->staticConstructor));
      return out + " }";
    }
    case kExtensionDef: {
      auto* x = static_cast<const ExtensionDef*>(n);
      return "extension " + x->name + " {" + List(x->functions, "; ") + "}";
    }
    default:
      // An unknown kind prints its number instead of stopping, so the rest of a larger tree can
      // still be compared.
      return "<kind " + std::to_string(n->kind) + ">";
  }
}

}  // namespace tavro_dump
