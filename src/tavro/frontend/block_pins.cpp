// The pins of a block from its kind and its type and signature texts.
#include <cstring>

#include "foundation/log.h"
#include "tavro/compiler/check_context.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/frontend/block_definition.h"
#include "tavro/frontend/tree_creator.h"

// Strips the four characters of "ref " before parsing and puts them back as the isRef flag, so
// "ref int" is parsed as "int" with isRef set to 1. Resolve is left to the caller: Build and kinds
// 10, 16 and 17 do it, while kind 13 uses the type as parsed.
bpType ParseTypeText(const std::string& text) {
  if (text == "enum") return bpType(TypeKind::Enum);
  if (text.empty()) return bpType(TypeKind::Any);
  const bool isRef = text.compare(0, 4, "ref ") == 0;
  CheckContext ctx;
  bpType type = BuildTypeText(isRef ? std::string_view(text).substr(4) : std::string_view(text), ctx);
  if (LogLevel >= kLogInfo) {
    for (const CompileError& e : ctx.errors) KES_LOG(kLogInfo, "%s %s", "", e.message.c_str());
  }
  if (isRef) type.isRef = 1;
  return type;
}

bpType ParseSignatureText(const std::string& text) {
  if (text.empty()) return bpType(TypeKind::Any);
  return BuildSignatureText(text);
}

namespace {

const bpType& Flow() {
  static const bpType flow(kFlowPin);
  return flow;
}
const bpType& Link() {
  static const bpType link(kLinkPin);
  return link;
}
bpType ObjectType() { return bpType("object", 0); }

// The parameter names and signature types of a callable member; an
// interface function keeps its result apart from its signature.
struct Callable {
  std::vector<std::string> names;
  // One longer than the parameter list because of the result, so an index into types must be
  // checked before it is used on names.
  std::vector<bpType> types;  // the parameters, then the result
};

// Brings both declaration kinds to one layout. A function's signature already ends with its
// result, while an interface function's returnType is appended: (int, float) returning bool gives
// int, float, bool. Null and other node kinds give false.
bool AsCallable(const INode* node, Callable& out) {
  if (node == nullptr) return false;
  out = Callable();
  if (node->kind == kFunctionDef) {
    // A null parameter still adds an empty name, which keeps the later names at their own
    // positions.
    auto* f = static_cast<const FunctionDef*>(node);
    for (const bpParam* p : f->params) out.names.push_back(p != nullptr ? p->name : std::string());
    out.types = f->signature.args;
    return true;
  }
  if (node->kind == kIFunctionDef) {
    auto* f = static_cast<const IFunctionDef*>(node);
    for (const bpParam* p : f->params) out.names.push_back(p != nullptr ? p->name : std::string());
    out.types = f->signature.args;
    out.types.push_back(f->returnType);
    return true;
  }
  return false;
}

// Works on a definition it does not own, for one Build call. Build must set cls_ before ByKind
// runs, since ByKind and CallShape look members up through it.
class PinBuilder {
 public:
  explicit PinBuilder(BlockDefinition& d) : d_(d) {}

  // The order of the In and Out calls is the pin numbering that connections use, so reordering
  // them would shift existing links. Kind 19, for example, has inputs 0 (flow) and 1 ("if") and
  // outputs 1000 (flow), 1001 ("true") and 1002 ("false"). The kinds in this first switch need no
  // class text and return before d_.type is written.
  void Build() {
    d_.inputs.clear();
    d_.outputs.clear();
    const int32_t n = d_.count;
    // Kinds with repeated parts show at least one even for a count of 0; kind 0 uses the raw count
    // and may have no pins.
    const int32_t nPlus = n > 1 ? n : 1;
    switch (d_.kind) {
      case 0:
        for (int32_t i = 0; i < n; ++i) Out(Link());
        return;
      case 8:
        for (int32_t i = 0; i < nPlus; ++i) In(bpType(TypeKind::String));
        Out(bpType(TypeKind::String));
        return;
      case 19:
        In(Flow());
        In("if", bpType(TypeKind::Bool));
        Out(Flow());
        Out("true", Flow());
        Out("false", Flow());
        return;
      case 23:
      case 31:
        In(Flow());
        return;
      case 24:
        In(Flow());
        In("cond", bpType(TypeKind::Bool));
        Out(Flow());
        Out("do", Flow());
        return;
      case 28:
        In("from", bpType(TypeKind::Int));
        In("to", bpType(TypeKind::Int));
        Out(bpType(TypeKind::Range));
        return;
      default:
        break;
    }
    // Added before the typed pins so that flow takes input 0 and output 1000. Kinds such as 20,
    // 25, 26 and 27 add their own flow pins in ByKind.
    if (d_.kind == 15 || d_.kind == 17 || d_.kind == 18 || d_.kind == 21) {
      In(Flow());
      Out(Flow());
    }
    bpType t = ParseTypeText(d_.classText);
    // Must come before the copy into d_.type and the read of classDef, as both rely on the
    // resolved type.
    t.Resolve(ctx_, nullptr);
    d_.type = t;
    cls_ = t.classDef;
    ByKind(t, nPlus);
  }

 private:
  void In(const bpType& type) { d_.inputs.push_back({std::string(), type}); }
  void In(const char* name, const bpType& type) { d_.inputs.push_back({name, type}); }
  void Out(const bpType& type) { d_.outputs.push_back({std::string(), type}); }
  void Out(const char* name, const bpType& type) { d_.outputs.push_back({name, type}); }

  bpType Resolved(bpType type) {
    type.Resolve(ctx_, nullptr);
    return type;
  }
  // Gives Void for a missing node or one without a type, so callers can use the result without a
  // null check.
  static const bpType& TypeOf(const INode* node) {
    const bpType* t = node != nullptr ? node->GetType() : nullptr;
    return t != nullptr ? *t : SharedType(TypeKind::Void);
  }

  void ByKind(const bpType& t, int32_t nPlus) {
    switch (d_.kind) {
      case 1:
        In(Link());
        Out(Flow());
        return;
      case 2:
        In(Link());
        return;
      case 3:
        In(Link());
        In("value", t);
        Out("get", Link());
        Out("set", Link());
        return;
      case 4:
        In(Link());
        In("value", t);
        return;
      case 5:
        Out(t);
        return;
      // A type without a class gives no pins, but a class without the named member still gives the
      // input and a Void output.
      case 6: {
        if (cls_ == nullptr) return;
        const INode* m = cls_->FindMember(d_.funcText);
        bpType out = TypeOf(m);
        if (m != nullptr && m->kind == kFunctionDef && out.kind == TypeKind::MemFuncPtr) {
          // A method read off an object is a closure over it: no receiver.
          out.kind = TypeKind::Func;
          // The first argument is the receiver: (Foo, int, bool) becomes (int, bool), a function
          // of int that returns bool.
          if (!out.args.empty()) out.args.erase(out.args.begin());
          out.classDef = nullptr;
        }
        In(t);
        Out(out);
        return;
      }
      case 7:
        if (cls_ == nullptr) return;
        Out(TypeOf(cls_->FindMember(d_.funcText)));
        return;
      case 9:
        In(ObjectType());
        Out(bpType(TypeKind::Bool));
        return;
      case 10:
        In(d_.funcText.empty() ? ObjectType() : Resolved(ParseTypeText(d_.funcText)));
        Out(t);
        return;
      case 11:
        In(t);
        In(t);
        Out(t);
        return;
      case 12:
      case 29: {
        bpType shaped = t;
        // An untyped container has no arguments to take pin types from, so Any fills in: one for
        // kind 12, two for kind 29. This changes the copy that the output pin gets, not d_.type.
        if (shaped.kind == TypeKind::Any) shaped.args.assign(d_.kind == 12 ? 1 : 2, bpType(TypeKind::Any));
        if (d_.kind == 12 && !shaped.args.empty()) {
          for (int32_t i = 0; i < nPlus; ++i) In(shaped.args[0]);
        } else if (d_.kind == 29 && shaped.args.size() >= 2) {
          // Each part is a pair of inputs, so a count of 3 makes six pins that alternate between
          // the first and second argument type.
          for (int32_t i = 0; i < nPlus; ++i) {
            In(shaped.args[0]);
            In(shaped.args[1]);
          }
        }
        Out(shaped);
        return;
      }
      case 13: {
        if (cls_ == nullptr) return;
        const bpType index = ParseTypeText(d_.funcText);
        // The indexer is found by a member name built from the index type. Unless that member is a
        // plain function with a signature, the lookup falls back to the general call path below.
        const INode* m = cls_->FindMember("Index" + IndexMemberSuffix(index));
        Callable f;
        if (m != nullptr && m->kind == kFunctionDef && AsCallable(m, f) && !f.types.empty()) {
          for (size_t i = 0; i + 1 < f.types.size(); ++i) In(f.types[i]);
          Out(f.types.back());
          return;
        }
        CallShape();
        return;
      }
      case 14:
      case 15:
        CallShape();
        return;
      case 16:
      case 17: {
        const bpType f = Resolved(ParseTypeText(d_.funcText));
        In("func", f);
        if (f.kind == TypeKind::Any) return;
        // The last argument is the result. For kind 16, (int, float, bool) gives inputs "func",
        // int and float and output bool; kind 17 has the same inputs after its flow pin and no
        // result pin. An Any function has unknown arguments and stops at "func".
        if (!f.args.empty() && f.args.back().kind != TypeKind::Void && d_.kind == 16) Out(f.args.back());
        for (size_t i = 0; i + 1 < f.args.size(); ++i) In(f.args[i]);
        return;
      }
      case 18:
        In(t);
        return;
      case 20:
        In(Flow());
        if (t.kind != TypeKind::Void) In(t);
        return;
      case 21:
        In(t);
        In(t);
        return;
      case 22:
        Out(t);
        Out(Flow());
        return;
      case 25: {
        In(Flow());
        In("value", t);
        Out(Flow());
        Out("foreach", Flow());
        const INode* enumerator = cls_ != nullptr ? cls_->FindMember("GetEnumerator") : nullptr;
        const INode* indexer = cls_ != nullptr ? cls_->FindMember("IndexInt") : nullptr;
        // The enumerator's result type wins over the integer indexer's, and Range is tried last.
        // If none applies, elementType keeps the value it had.
        if (enumerator != nullptr && !TypeOf(enumerator).args.empty()) {
          d_.elementType = TypeOf(enumerator).args.back();
        } else if (indexer != nullptr && !TypeOf(indexer).args.empty()) {
          d_.elementType = TypeOf(indexer).args.back();
        } else if (t.kind == TypeKind::Range) {
          d_.elementType = Resolved(bpType(TypeKind::Int));
        }
        // Writes the default loop name into the definition itself; a name already there is kept.
        if (d_.funcText.empty()) d_.funcText = "i";
        return;
      }
      case 26:
        In(Flow());
        In("while", bpType(TypeKind::Bool));
        Out(Flow());
        Out("var", Flow());
        Out("incr", Flow());
        Out("do", Flow());
        return;
      // Case k has input 2 + k and output 1002 + k, after the flow and "on" inputs and the flow
      // and "default" outputs. With a count of 3 the cases use inputs 2 to 4 and outputs 1002 to
      // 1004.
      case 27:
        In(Flow());
        In("on", t);
        for (int32_t i = 0; i < nPlus; ++i) In(t);
        Out(Flow());
        Out("default", Flow());
        for (int32_t i = 0; i < nPlus; ++i) Out(Flow());
        return;
      case 30:
        In("isA", bpType(TypeKind::Bool));
        In("A", t);
        In("B", t);
        Out(t);
        return;
      default:
        CallShape();
        return;
    }
  }

  // Finds the declaration that the signature text names, then takes pin names and types from the
  // declaration rather than from the text. When nothing is found it adds no pins, which leaves a
  // kind 15 block with just its flow pins.
  void CallShape() {
    bpType s = Resolved(ParseSignatureText(d_.funcText));
    const INode* found = nullptr;
    size_t first = 0;
    // Tries the signature as written, then again as a member function. A constructor found the
    // second way has its first argument skipped; other members keep theirs as an input.
    auto bySignature = [&](const OverloadNode* set, bool constructor) -> const FunctionDef* {
      if (const FunctionDef* f = set->FindBySignature(s)) return f;
      bpType member = s;
      member.kind = TypeKind::MemFuncPtr;
      const FunctionDef* f = set->FindBySignature(member);
      if (f != nullptr && constructor) first = 1;
      return f;
    };
    if (d_.funcText.compare(0, 6, ".ctor(") == 0) {
      if (cls_ == nullptr || cls_->constructors == nullptr) return;
      found = bySignature(cls_->constructors, true);
    } else {
      if (cls_ == nullptr) return;
      const INode* m = cls_->FindMember(s.name);
      // The parsed name is tried first, then the whole text as a member key.
      if (m == nullptr) m = cls_->FindMember(d_.funcText);
      if (m == nullptr) {
        if (LogLevel >= kLogInfo) {
          for (auto it = cls_->members.begin(); it != cls_->members.end(); ++it)
            KES_LOG(kLogInfo, "%s", it.key().c_str());
        }
        return;
      }
      // Overloads need a matching signature, but a single function is accepted by name alone, so
      // it still gets its pins when the text lists other types.
      if (m->kind == kOverloadNode) {
        found = bySignature(static_cast<const OverloadNode*>(m), false);
      } else if (m->kind == kFunctionDef || m->kind == kIFunctionDef) {
        found = m;
      }
    }
    Callable f;
    if (!AsCallable(found, f) || f.types.empty()) return;
    // The text decides whether there is a result pin and the declaration gives its type. Kind 15
    // has none, whatever the function returns.
    if (!s.args.empty() && s.args.back().kind != TypeKind::Void && d_.kind != 15) Out(f.types.back());
    // The last type is the result and is left out. For (int, float, bool) the inputs are int and
    // float, or just float when first is 1.
    for (size_t i = first; i + 1 < f.types.size(); ++i) {
      const std::string name = i < f.names.size() ? f.names[i] : std::string();
      d_.inputs.push_back({name, f.types[i]});
    }
  }

  BlockDefinition& d_;
  CheckContext ctx_;
  ClassDef* cls_ = nullptr;
};

}  // namespace

// Replaces the pins but leaves connections and values alone, so their pin ids then refer to the
// new lists.
void BuildPins(BlockDefinition& definition) { PinBuilder(definition).Build(); }
