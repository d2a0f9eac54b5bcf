// Source text of syntax trees, for diagnostics and tools. One printer serves
// every node class: a node's text follows from its kind, and a kind without a
// printed form gives the empty string. The indentation level is passed down
// but never printed.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "tavro/compiler/statement_nodes.h"

namespace {

// Lets callers print optional children without a test of their own: an absent child gives the
// empty string, so a return without a value prints as "return " with nothing after it.
std::string Text(const INode* node, int32_t indent) { return node == nullptr ? std::string() : node->ToString(indent); }

// The present entries, separated.
template <class T>
std::string Join(const std::vector<T*>& nodes, int32_t indent, const char* separator = ", ") {
  std::string out;
  // Records whether anything has been printed instead of relying on a position, so absent entries
  // leave no stray separator: a, null, b gives "a, b", and null, b gives just "b".
  bool first = true;
  for (const T* n : nodes) {
    if (n == nullptr) continue;
    if (!first) out += separator;
    out += n->ToString(indent);
    first = false;
  }
  return out;
}

// The buffer is ample for the "%g" passed here, which writes at most six significant digits and an
// exponent: 2.0 gives "2" and 1234567.0 gives "1.23457e+06". With a longer format, snprintf would
// cut the text at 63 characters instead of overrunning.
std::string Format(const char* format, double value) {
  char buf[64];
  snprintf(buf, sizeof buf, format, value);
  return buf;
}

// One UTF-16 unit as UTF-8 (a lone surrogate keeps its three-byte form).
std::string CharText(int32_t value) {
  // Only the low 16 bits count, so a negative value wraps into the unit range: -1 becomes 0xFFFF.
  // With 16 bits at most, the three-byte form below is the longest one needed.
  const uint32_t unit = uint32_t(value) & 0xFFFF;
  std::string out;
  if (unit < 0x80) {
    out.push_back(char(unit));
  } else if (unit < 0x800) {
    // Shifts bind tighter than |, so this is 0xC0 | (unit >> 6). For 0xE9 the two bytes are 0xC3
    // and 0xA9.
    out.push_back(char(0xC0 | unit >> 6));
    out.push_back(char(0x80 | (unit & 0x3F)));
  } else {
    // The top four bits go first, then six and six: 0x20AC gives 0xE2, 0x82, 0xAC.
    out.push_back(char(0xE0 | unit >> 12));
    out.push_back(char(0x80 | (unit >> 6 & 0x3F)));
    out.push_back(char(0x80 | (unit & 0x3F)));
  }
  return out;
}

// A declared type, or "var" for one left to inference.
std::string DeclaredType(const bpType* type) {
  // The null test must come first, since the kind is read through the pointer. Void counts as "not
  // declared" just as null does, the rule VarDefNode::type keeps.
  return type == nullptr || type->kind == TypeKind::Void ? std::string("var") : type->ToString(false);
}

// Takes type tests and casts as well, because IsNode and AsNode derive from VarDefNode. It adds no
// terminator: inside a block, the kBlockNode case appends ";\n".
std::string Definition(const VarDefNode* n, int32_t indent) {
  std::string out = DeclaredType(n->type) + " " + n->name;
  if (n->initializer != nullptr) out += " = " + n->initializer->ToString(indent);
  return out;
}

}  // namespace

// Picks the text by `kind` and casts without a run-time check, so a node's kind must match its
// real class; a node built with another class's kind would be read through the wrong layout.
// Children are printed by recursion, through Text or Join where they may be absent.
std::string INode::ToString(int32_t indent) const {
  switch (kind) {
    case kBoolNode:
      return static_cast<const BoolNode*>(this)->value ? "true" : "false";
    case kIntNode:
      return std::to_string(static_cast<const IntNode*>(this)->value);
    case kInt64Node:
      return std::to_string(static_cast<const Int64Node*>(this)->value);
    case kFloatNode:
      // The float is widened first, and six significant digits hide the widening: 0.1f becomes
      // about 0.100000001, which prints as "0.1".
      return Format("%g", double(static_cast<const FloatNode*>(this)->value));
    case kDoubleNode:
      return Format("%g", static_cast<const DoubleNode*>(this)->value);
    case kCharNode:
      return "'" + CharText(static_cast<const CharNode*>(this)->value) + "'";
    case kStringNode: {
      // An interpolated string is its leading text followed by its parts in order. With text "Hi "
      // and one VarNode part called name, the result is "Hi ${name}" inside the quotes.
      auto* n = static_cast<const StringNode*>(this);
      std::string out = "\"" + n->text;
      for (const INode* part : n->parts) {
        if (part == nullptr) continue;
        if (part->kind == kStringNode) {
          // Takes the part's text directly, because its ToString would put a second pair of quotes
          // inside the string.
          out += static_cast<const StringNode*>(part)->text;
        } else {
          out += "${" + part->ToString(indent) + "}";
        }
      }
      return out + "\"";
    }
    case kNullNode:
      return "null";
    case kBreakNode:
      return "break";
    case kContinueNode:
      return "continue";
    case kVarNode:
      return static_cast<const VarNode*>(this)->name;
    case kCapture:
      return static_cast<const bpCapture*>(this)->name;
    case kParam: {
      auto* n = static_cast<const bpParam*>(this);
      return n->type.ToString(false) + " " + n->name;
    }
    case kVarDefNode:
    case kIsNode:
    case kAsNode:
      // A type test or cast prints in the shape of a definition, as type, name and initializer,
      // with no keyword to tell the three kinds apart.
      return Definition(static_cast<const VarDefNode*>(this), indent);
    case kVariableDef: {
      auto* n = static_cast<const VariableDef*>(this);
      std::string out = DeclaredType(n->type) + " " + n->name;
      if (n->initializer != nullptr) out += " = " + n->initializer->ToString(indent);
      // Ends its own line, unlike Definition.
      return out + ";\n";
    }
    case kAssignNode: {
      auto* n = static_cast<const AssignNode*>(this);
      return Text(n->target, indent) + " = " + Text(n->value, indent);
    }
    case kIndexNode: {
      auto* n = static_cast<const IndexNode*>(this);
      if (n->isMember) {
        // A member name is stored as a StringNode; printing it through ToString would give a."b"
        // instead of a.b. A key of another kind falls back to its ordinary text.
        const std::string key = n->key != nullptr && n->key->kind == kStringNode
                                    ? static_cast<const StringNode*>(n->key)->text
                                    : Text(n->key, indent);
        return Text(n->object, indent) + "." + key;
      }
      return Text(n->object, indent) + "[" + Text(n->key, indent) + "]";
    }
    case kFunctionCallNode: {
      auto* n = static_cast<const FunctionCallNode*>(this);
      return Text(n->callee, indent) + "(" + Join(n->arguments, indent) + ")";
    }
    case kNewNode: {
      auto* n = static_cast<const NewNode*>(this);
      std::string out = "new " + n->type.ToString(true) + "(" + Join(n->arguments, indent) + ")";
      // Only hints that initializers exist; their names and values are left out.
      if (!n->initializers.empty()) out += "{ ...}";
      return out;
    }
    case kArrayConstructor:
      return "[" + Join(static_cast<const ArrayConstructor*>(this)->elements, indent) + "]";
    case kMapConstructor: {
      auto* n = static_cast<const MapConstructor*>(this);
      std::string out = "[";
      // Stops at the shorter list, so a key without a value is not printed. An empty map gives
      // "[]", the same text as an empty array.
      for (size_t i = 0; i < n->keys.size() && i < n->values.size(); ++i) {
        if (i > 0) out += ", ";
        out += Text(n->keys[i], indent) + " : " + Text(n->values[i], indent);
      }
      return out + "]";
    }
    case kRangeNode: {
      auto* n = static_cast<const RangeNode*>(this);
      // A range kind other than 0, 1 or 2 prints the two bounds with no operator between them.
      // Kind 1 from 0 to 3 gives "0..<3".
      const char* op = n->rangeKind == 0 ? "..." : n->rangeKind == 1 ? "..<" : n->rangeKind == 2 ? "..>" : "";
      return Text(n->from, indent) + op + Text(n->to, indent);
    }
    case kTernaryNode: {
      auto* n = static_cast<const TernaryNode*>(this);
      return Text(n->condition, indent) + " ? " + Text(n->thenValue, indent) + " : " + Text(n->elseValue, indent);
    }
    case kOptNode: {
      auto* n = static_cast<const OptNode*>(this);
      return Text(n->value, indent) + " ?? " + Text(n->fallback, indent);
    }
    case kReturnNode:
      return "return " + Text(static_cast<const ReturnNode*>(this)->value, indent);
    case kBlockNode: {
      std::string out;
      for (const INode* s : static_cast<const BlockNode*>(this)->statements) {
        if (s != nullptr) out += s->ToString(indent) + ";\n";
      }
      return out;
    }
    case kBranchNode: {
      auto* n = static_cast<const BranchNode*>(this);
      // The block's text ends every statement with a newline, so the closing brace already starts
      // a line of its own; an empty block gives just the two braces.
      std::string out = "if (" + Text(n->condition, indent) + ")\n{\n" + Text(n->thenBlock, indent) + "}\n";
      if (n->elseBlock != nullptr) out += "else\n{\n" + n->elseBlock->ToString(indent) + "}\n";
      return out;
    }
    case kWhileNode: {
      auto* n = static_cast<const WhileNode*>(this);
      return "while (" + Text(n->condition, indent) + ")\n{\n" + Text(n->body, indent) + "}\n";
    }
    case kForNode: {
      auto* n = static_cast<const ForNode*>(this);
      std::string out = "for (";
      for (const INode* i : n->init) out += Text(i, indent);
      return out + "; " + Text(n->condition, indent) + "; " + Text(n->step, indent) + ")" + "\n{\n" +
             Text(n->body, indent + 2) + "\n}\n";
    }
    case kForeachNode: {
      auto* n = static_cast<const ForeachNode*>(this);
      return "for " + n->variable + " in " + Text(n->collection, indent) + "\n{\n" + Text(n->body, indent + 2) +
             "\n}\n";
    }
    case kSwitchNode: {
      auto* n = static_cast<const SwitchNode*>(this);
      std::string out = "switch (" + Text(n->subject, indent) + ")\n{\n";
      for (size_t i = 0; i < n->caseValues.size(); ++i) {
        // One case may list several values: 1 and 2 give "case 1, 2:". Values and bodies are
        // matched by index, and a case with no body at its index prints only its label.
        out += "case " + Join(n->caseValues[i], indent) + ":\n";
        if (i < n->caseBodies.size()) out += Text(n->caseBodies[i], indent);
      }
      return out + "}";
    }
    case kFunctionDef: {
      auto* n = static_cast<const FunctionDef*>(this);
      std::string out;
      if (n->isVirtual) out += "virtual ";
      if (n->isOverride) out += "override ";
      if (n->isStatic) out += "static ";
      // The last entry of the signature's arguments goes where the result type stands, in front of
      // the name; the parameters come from `params`, which also has their names.
      if (!n->signature.args.empty()) out += n->signature.args.back().ToString(false);
      return out + " " + n->name + "(" + Join(n->params, indent) + ")\n" + "{\n" + Text(n->body, indent) + "}\n";
    }
    case kFunctionNode: {
      auto* n = static_cast<const FunctionNode*>(this);
      std::string out;
      if (!n->captures.empty()) out += "[" + Join(n->captures, indent) + "] ";
      if (!n->params.empty()) out += "(" + Join(n->params, indent) + ") ";
      const INode* body = n->body;
      // A lambda made into a closure has lent its body to the closure's "Call".
      if (body == nullptr && n->closureClass != nullptr && !n->closureClass->functions.empty()) {
        // "Call" is taken to be the closure class's last function, and the lambda's body its first
        // statement. Each step is tested, so a closure that lacks one of them prints as "{ }"
        // instead of failing.
        const FunctionDef* call = n->closureClass->functions.back();
        if (call != nullptr && call->body != nullptr && !call->body->statements.empty()) {
          body = call->body->statements.front();
        }
      }
      return out + "{ " + Text(body, indent) + "}";
    }
    case kClassDef: {
      auto* n = static_cast<const ClassDef*>(this);
      std::string out = "class " + n->name;
      if (!n->baseNames.empty()) {
        out += " : ";
        for (size_t i = 0; i < n->baseNames.size(); ++i) out += (i > 0 ? ", " : "") + n->baseNames[i];
      }
      // Functions bring their own line ends, so nothing is put between the members. The level
      // passed on is a fixed 2, whatever the caller gave.
      out += "\n{\n" + Join(n->fields, 2, "") + Join(n->functions, 2, "");
      return out + "\n}\n";
    }
    default:
      // Extensions, properties, interface functions, temporaries, class
      // expressions and overload sets have no source form of their own.
      return std::string();
  }
}
