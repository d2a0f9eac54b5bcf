/*
 * Carries what nodes share during the type check: open scopes, expected types, enclosing
 * statements, messages and the chain of template instances being checked. BeginChecking checks the
 * instances made so far, then drains the pending list, and each instance runs at the depth at
 * which it was named. When an expansion goes too deep, one error names the recurring template and
 * further errors stay muted until the depth is back at zero. Type matching walks expected and
 * actual types side by side and reports through the same message list. Classes owned for the whole
 * process sit in an indexed list, so a count taken earlier marks where to release from.
 */
#include "tavro/compiler/check_context.h"

#include <algorithm>
#include <memory>

#include "foundation/log.h"
#include "foundation/text/format.h"
#include "foundation/text/text_convert.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/statement_nodes.h"

// The formatter works on wide text, so the UTF-8 format is widened first and the result narrowed
// again. The placeholders must follow the argument types in order, %s for a string and %d for an
// int32_t.
std::string FormatCompileMessage(const char* format, const std::string& a) {
  return WideToUtf8(FormatWide(wide_format::FromUtf8(format), a));
}

std::string FormatCompileMessage(const char* format, const std::string& a, const std::string& b) {
  return WideToUtf8(FormatWide(wide_format::FromUtf8(format), a, b));
}

std::string FormatCompileMessage(const char* format, int32_t a, int32_t b) {
  return WideToUtf8(FormatWide(wide_format::FromUtf8(format), a, b));
}

std::string FormatCompileMessage(const char* format, const std::string& a, int32_t b) {
  return WideToUtf8(FormatWide(wide_format::FromUtf8(format), a, b));
}

// Returns before any formatting when the level is above LogLevel, so a muted line costs only the
// comparison. The finished line goes to the log as an argument of its own, so a percent sign
// inside it is not read as a placeholder.
void LogCompileLine(int32_t level, const char* format, const std::string& text, int32_t value) {
  if (LogLevel < level) return;
  const TString line = FormatWide(wide_format::FromUtf8(format), text, value);
  KES_LOG(level, u"%s", line);
}

namespace {

// Built on first use, so the list exists for whichever caller comes first. A class's index is its
// identity for the release functions below.
std::vector<std::unique_ptr<ClassDef>>& ProcessClasses() {
  static std::vector<std::unique_ptr<ClassDef>> owned;
  return owned;
}

}  // namespace

// Takes ownership: the class must come from new and must not be deleted by anyone else.
void OwnProcessClass(ClassDef* cls) { ProcessClasses().emplace_back(cls); }

// The value serves as a mark for ReleaseProcessClassesSince. Slots emptied by
// ReleaseProcessClassRange still count, so marks taken earlier keep their meaning.
size_t ProcessClassCount() { return ProcessClasses().size(); }

// With a mark of 3 and five classes, entries 3 and 4 leave the type table first, then 4 is deleted
// before 3. Unlisting all of them before the first delete keeps the table from pointing at a dead
// class.
void ReleaseProcessClassesSince(size_t mark) {
  auto& owned = ProcessClasses();
  for (size_t i = mark; i < owned.size(); ++i) {
    ClassDef* c = owned[i].get();
    // Another class may have taken over the name in the table; its entry must stay, so the pointer
    // is compared and not just the name.
    if (c != nullptr && TypeTable().Lookup(c->name) == c) TypeTable().Remove(c->name);
  }
  // A later class may refer to an earlier one (a map class to its enumerator).
  while (owned.size() > mark) owned.pop_back();
}

// Ends only the lookup by name for the half-open range; the classes stay alive and owned, so types
// that already point to them remain usable.
void UnlistProcessClasses(size_t from, size_t to) {
  auto& owned = ProcessClasses();
  for (size_t i = from; i < to && i < owned.size(); ++i) {
    ClassDef* c = owned[i].get();
    if (c != nullptr && TypeTable().Lookup(c->name) == c) TypeTable().Remove(c->name);
  }
}

// Empties the slots instead of erasing them, so the indexes of later classes do not shift. That is
// why the other loops over the list test for null.
void ReleaseProcessClassRange(size_t from, size_t to) {
  auto& owned = ProcessClasses();
  // The deleting loop below has no bounds test of its own and relies on this clamp.
  to = std::min(to, owned.size());
  UnlistProcessClasses(from, to);
  // Runs from the last to the first, as a later class may refer to an earlier one: from 2 to 5
  // resets 4, 3, 2.
  for (size_t i = to; i-- > from;) owned[i].reset();
}

// Frees the scopes still open when a check left early without its PopScope.
CheckContext::~CheckContext() {
  for (auto* s : localScopes) delete s;
  for (auto* s : symbolScopes) delete s;
}

void CheckContext::BeginChecking() {
  phase = 1;
  // A check may make further instances: those are checked as they come,
  // but the table is not walked while it grows.
  std::vector<ClassDef*> made;
  for (auto it = instances.begin(); it != instances.end(); ++it)
    if (it.value() != nullptr && it.value()->isChecked == 0) made.push_back(it.value());
  for (ClassDef* c : made) CheckInstance(c);
  CheckPendingInstances();
}

// Runs the check at the depth recorded when the instance was named, not at the caller's depth. An
// instance named at level 5 and taken from the pending list at level 0 still counts as 5, so
// recursion through that list adds up too. Without a recorded origin it counts as level 1.
void CheckContext::CheckInstance(ClassDef* instance) {
  const auto origin = instanceOrigins.find(instance);
  const int32_t outer = instantiationDepth;
  instantiationDepth = origin != instanceOrigins.end() ? origin->second.level : 1;
  if (origin != instanceOrigins.end()) instanceChain.push_back(&origin->second);
  instance->Check(*this);
  if (origin != instanceOrigins.end()) instanceChain.pop_back();
  LeaveInstanceLevel(outer);
}

void CheckContext::CheckPendingInstances() {
  // A check may make and check further instances, emptying the list.
  while (!pendingInstanceChecks.empty()) {
    ClassDef* next = pendingInstanceChecks.front();
    // Taken off the list before its check, since that check may drain the list itself and would
    // otherwise meet the same instance again.
    pendingInstanceChecks.erase(pendingInstanceChecks.begin());
    CheckInstance(next);
  }
}

// Muting lasts until the outermost instance is left; ending it at an inner level would let the
// half-built levels above report follow-up errors.
void CheckContext::LeaveInstanceLevel(int32_t outer) {
  instantiationDepth = outer;
  if (outer == 0) quietInstances = false;
}

// Chooses the template to blame, reports it once, and mutes the rest of the descent.
void CheckContext::ReportEndlessExpansion(const InstanceOrigin& deeper) {
  // A generic function that calls a deeper instance of itself makes a
  // deeper class instance at each level too: the template that recurs is
  // the one to name.
  const InstanceOrigin* blamed = &deeper;
  // Starts at one for `deeper` itself. With C, f, C, f on the chain and a deeper C, C counts 3 and
  // f counts 2, so C keeps the blame.
  size_t most = 1;
  for (const InstanceOrigin* o : instanceChain) {
    if (o->templ == deeper.templ) ++most;
  }
  for (const InstanceOrigin* o : instanceChain) {
    size_t count = 0;
    for (const InstanceOrigin* p : instanceChain) count += p->templ == o->templ ? 1 : 0;
    // Strictly greater, so a tie leaves the blame where it is.
    if (count > most) {
      most = count;
      blamed = o;
    }
  }
  // The node that named the deepest instance of that template.
  if (blamed != &deeper) {
    // The chain grows at its back, so the last match is the deepest one.
    for (const InstanceOrigin* o : instanceChain)
      if (o->templ == blamed->templ) blamed = o;
  }
  // The list outlives this call: it limits the report to one per template and tells
  // CuttingExpansion what to stop building.
  if (std::find(endlessTemplates.begin(), endlessTemplates.end(), blamed->templ) == endlessTemplates.end()) {
    endlessTemplates.push_back(blamed->templ);
    // Added directly, because Error would drop it if an earlier report had already muted this
    // descent.
    errors.push_back(
        {FormatCompileMessage("%s expands without end, %d levels deep", blamed->written, instantiationDepth),
         kCompileError, blamed->span});
  }
  // The instances on the way down are left unchecked: each would only
  // report again what the deepest could not build.
  for (ClassDef* c : declaringInstances) c->isChecked = 1;
  // Outside any instance there is nothing to unwind, so nothing is muted.
  quietInstances = instantiationDepth > 0;
}

// True only while a reported descent unwinds, and only for templates already blamed; other
// templates are still instantiated. InstantiateGenericFunction then returns null without a new
// message.
bool CheckContext::CuttingExpansion(const INode* templ) const {
  return quietInstances && instantiationDepth > 0 &&
         std::find(endlessTemplates.begin(), endlessTemplates.end(), templ) != endlessTemplates.end();
}

// A muted error is not stored, so ErrorCount does not see it either. Without a node the message
// gets an empty span at 0.
void CheckContext::Error(const INode* node, const std::string& message) {
  if (quietInstances && instantiationDepth > 0) return;
  errors.push_back({message, kCompileError, node != nullptr ? node->span : TokenSpan(0, 0)});
}

// Goes into the same list as errors, told apart by severity, and is not muted during a cut
// expansion.
void CheckContext::Warning(const INode* node, const std::string& message) {
  errors.push_back({message, kCompileWarning, node != nullptr ? node->span : TokenSpan(0, 0)});
}

int32_t CheckContext::ErrorCount() const {
  int32_t n = 0;
  for (const auto& e : errors) n += e.severity == kCompileError ? 1 : 0;
  return n;
}

// The three stacks grow and shrink together; PopScope tests only the first for being empty and
// relies on that.
void CheckContext::PushScope(bool barrier) {
  localScopes.push_back(new NameMap<VarDefNode*>());
  symbolScopes.push_back(new NameMap<LocalSymbol>());
  scopeFlags.push_back(barrier);
}

void CheckContext::PopScope() {
  if (localScopes.empty()) return;
  delete localScopes.back();
  localScopes.pop_back();
  delete symbolScopes.back();
  symbolScopes.pop_back();
  scopeFlags.pop_back();
}

// Looks only in the innermost scope, so a name from an outer scope may be defined again here. On a
// duplicate the first definition stays.
void CheckContext::DefineLocal(VarDefNode* node, const std::string& name) {
  if (localScopes.empty()) return;
  NameMap<VarDefNode*>& scope = *localScopes.back();
  if (scope.Contains(name)) {
    Error(node, "already defined");
    return;
  }
  scope.GetOrInsert(name) = node;
}

// Returns null for a duplicate or when no scope is open. The returned entry lives inside the
// scope's map, so it must not be used after PopScope.
LocalSymbol* CheckContext::DeclareParameter(INode* node, bpType* type, int32_t index, const std::string& name) {
  if (symbolScopes.empty()) return nullptr;
  NameMap<LocalSymbol>& scope = *symbolScopes.back();
  if (scope.Contains(name)) {
    Error(node, FormatCompileMessage("%s already defined", name));
    return nullptr;
  }
  LocalSymbol& entry = scope.GetOrInsert(name);
  entry = {type, node, index};
  return &entry;
}

// Unlike a parameter, a name already in this scope is kept without an error.
void CheckContext::DeclareLoopVariable(bpType* type, INode* node, const std::string& name) {
  if (symbolScopes.empty()) return;
  NameMap<LocalSymbol>& scope = *symbolScopes.back();
  if (scope.Contains(name)) return;
  scope.GetOrInsert(name) = {type, node, 0};
}

// Null may be pushed as well: it hides the outer expectation until the pop brings it back. Only
// the pointer is kept, so the type must outlive its pop.
void CheckContext::PushExpectedType(bpType* type) {
  expectedTypeStack.push_back(type);
  expectedType = type;
}

void CheckContext::PopExpectedType() {
  if (!expectedTypeStack.empty()) expectedTypeStack.pop_back();
  expectedType = expectedTypeStack.empty() ? nullptr : expectedTypeStack.back();
}

namespace {

// Searches from the innermost statement outwards. In a switch inside a while, break finds the
// switch and continue passes it to reach the while. A lambda ends the search, because its body
// cannot jump out into a loop around it.
INode* FindLoopTarget(const std::vector<INode*>& stack, bool withSwitch) {
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    INode* n = *it;
    if (n == nullptr) continue;
    if (n->kind == kFunctionNode) return nullptr;
    if (n->kind == kWhileNode || n->kind == kForeachNode || n->kind == kForNode) return n;
    if (withSwitch && n->kind == kSwitchNode) return n;
  }
  return nullptr;
}

}  // namespace

INode* CheckContext::FindBreakTarget(INode* node) {
  INode* target = FindLoopTarget(statementStack, true);
  if (target == nullptr) Error(node, "Can't break anything");
  return target;
}

INode* CheckContext::FindContinueTarget(INode* node) {
  INode* target = FindLoopTarget(statementStack, false);
  if (target == nullptr) Error(node, "Can't break anything");
  return target;
}

// The nearest enclosing lambda or function takes the return.
void CheckContext::CheckReturn(ReturnNode* returnNode, const bpType& type) {
  for (auto it = statementStack.rbegin(); it != statementStack.rend(); ++it) {
    INode* n = *it;
    if (n == nullptr) continue;
    if (n->kind == kFunctionNode) {
      auto* lambda = static_cast<FunctionNode*>(n);
      // The first return fixes the lambda's type and later ones must fit it. An int followed by a
      // char passes, while a char followed by an int is reported, as only char widens to int.
      if (!lambda->returnTypeKnown) {
        lambda->returnType = type;
        lambda->returnTypeKnown = 1;
      } else {
        CheckTypeMatch(lambda->returnType, type, returnNode, false);
        returnNode->resultType = &lambda->returnType;
      }
      return;
    }
    if (n->kind == kFunctionDef) {
      auto* function = static_cast<FunctionDef*>(n);
      // A declared function marks an open result type with the Infer kind, where a lambda has a
      // separate flag.
      if (function->returnType.kind == TypeKind::Infer) {
        function->returnType = type;
      } else {
        CheckTypeMatch(function->returnType, type, returnNode, false);
        returnNode->resultType = &function->returnType;
      }
      return;
    }
  }
  Error(returnNode, "Can't return anything");
}

bool CheckContext::CheckCallArguments(const bpType& calleeType, const std::vector<INode*>& args, INode* node,
                                      bool silent) {
  if (calleeType.kind != TypeKind::FuncPtr && calleeType.kind != TypeKind::MemFuncPtr &&
      calleeType.kind != TypeKind::Func) {
    if (!silent) Error(node, "tried call on non-function type");
    return false;
  }
  // A signature without its result type has no parameters to offer.
  int32_t p = static_cast<int32_t>(calleeType.args.size()) - 1;
  // The last entry of args is the result type, so three entries mean two parameters. An empty list
  // gives -1, which no argument count equals, so the loop below cannot read past its end.
  int32_t n = static_cast<int32_t>(args.size());
  if (p != n) {
    if (!silent) Error(node, FormatCompileMessage("parameter count mismatch, expected %d, got %d", p, n));
    return false;
  }
  for (int32_t i = 0; i < n; ++i) {
    const bpType* actual = args[i] != nullptr ? args[i]->GetType() : nullptr;
    // An argument without a type is matched as Void, so it fails against any other parameter kind.
    if (actual == nullptr) actual = &SharedType(TypeKind::Void);
    if (!CheckTypeMatch(calleeType.args[i], *actual, args[i] != nullptr ? args[i] : node, silent)) return false;
  }
  return true;
}

namespace {

bool IsRootName(const std::string& name) { return name == "object" || name == "pobject"; }

// Two value classes share a layout when they have one size and the same
// field kinds at the same offsets.
bool SameLayout(const bpType& a, const bpType& b) {
  // Field names play no part. An int followed by a float differs from a float followed by an int
  // even at equal size, since fields are paired in order.
  if (a.name == b.name) return true;
  const ClassDef* ca = a.classDef;
  const ClassDef* cb = b.classDef;
  if (ca == nullptr || cb == nullptr) return false;
  if (ca == cb) return true;
  if (ca->structSize != cb->structSize) return false;
  std::vector<const VariableDef*> fa, fb;
  // Static fields take no room in the value, so they are left out of the comparison.
  for (const VariableDef* f : ca->fields)
    if (f != nullptr && !f->isStatic) fa.push_back(f);
  for (const VariableDef* f : cb->fields)
    if (f != nullptr && !f->isStatic) fb.push_back(f);
  if (fa.size() != fb.size()) return false;
  for (size_t i = 0; i < fa.size(); ++i) {
    const bpType* ta = fa[i]->type;
    const bpType* tb = fb[i]->type;
    if (fa[i]->offset != fb[i]->offset) return false;
    if ((ta == nullptr) != (tb == nullptr)) return false;
    if (ta == nullptr) continue;
    if (ta->kind != tb->kind || ta->SizeOf() != tb->SizeOf()) return false;
    // Equal size says nothing about the inside of a nested value class, so it is compared field by
    // field too.
    if (ta->kind == TypeKind::Struct && !SameLayout(*ta, *tb)) return false;
  }
  return true;
}

// Works in both directions, since a run-time cast may go up or down the hierarchy.
bool ClassesRelated(const bpType& a, const bpType& b) {
  if (a.name == b.name || a.name == "null" || b.name == "null") return true;
  if (a.classDef == nullptr || b.classDef == nullptr) return false;
  return ClassDef::IsSameOrDerived(a.classDef, b.classDef) || ClassDef::IsSameOrDerived(b.classDef, a.classDef);
}

}  // namespace

// Element, key and value types: the kinds must agree; value classes must
// share their layout (or one would be written over the other); unrelated
// object classes still fit, with a warning and a run-time cast.
int32_t CheckContext::ElementsMatch(const bpType& expected, const bpType& actual, const char* place, INode* node,
                                    bool silent) {
  // Differing kinds are left for the caller to report, who can name the whole container type; a
  // differing layout is reported here, so the caller just fails. Kinds must be equal, so an array
  // of char does not fit an array of int although a single char fits an int.
  if (expected.kind != actual.kind) return kElementKindsDiffer;
  if (expected.kind == TypeKind::Struct && !SameLayout(expected, actual)) {
    if (!silent)
      Error(node, FormatCompileMessage("can't convert struct %s to expected %s", actual.ToString(false),
                                       expected.ToString(false)));
    return kElementLayoutsDiffer;
  }
  if (expected.kind == TypeKind::Class && !ClassesRelated(expected, actual)) {
    // The mark is set in a silent check too; silent drops only the message.
    if (node != nullptr) node->needsRuntimeCast = 1;
    if (!silent) Warning(node, FormatCompileMessage(place, actual.ToString(false), expected.ToString(false)));
  }
  return kElementsFit;
}

bool CheckContext::CheckTypeMatch(const bpType& expected, const bpType& actual, INode* node, bool silent) {
  // Returns false so that callers can report and leave in one statement. Each format names the
  // actual type first, then the expected one.
  auto report = [&](const char* format) {
    if (!silent) Error(node, FormatCompileMessage(format, actual.ToString(false), expected.ToString(false)));
    return false;
  };
  // Has to come before the comparison of kinds, which would refuse an array or map where a root
  // class is expected.
  if (expected.kind == TypeKind::Class && IsRootName(expected.name) &&
      (actual.kind == TypeKind::Array || actual.kind == TypeKind::Map || actual.kind == TypeKind::Func ||
       actual.kind == TypeKind::PObject))
    return true;
  if (actual.name == "null" && (expected.kind == TypeKind::Class || expected.kind == TypeKind::Array ||
                                expected.kind == TypeKind::Func || expected.kind == TypeKind::PObject))
    return true;
  bool sameKind = expected.kind == actual.kind || (expected.kind == TypeKind::Int && actual.kind == TypeKind::Char);
  if (!sameKind || expected.isRef != actual.isRef) return report("unexpected type %s, expected %s");
  switch (expected.kind) {
    case TypeKind::Class: {
      bool fits = true;
      if (expected.name != actual.name && actual.name != "null")
        fits = ClassDef::IsSameOrDerived(expected.classDef, actual.classDef);
      // `object` accepts a class with any number of type arguments: with 0 against 1, the pairs
      // are skipped and inheritance alone decides. Other classes need equal counts.
      if (expected.name == "object" || expected.args.size() == actual.args.size()) {
        if (expected.args.size() == actual.args.size()) {
          for (size_t i = 0; i < expected.args.size(); ++i) {
            // Goes on after a failed pair, so each wrong type argument gets its own message before
            // the one for the whole class.
            bool pair = CheckTypeMatch(expected.args[i], actual.args[i], node, silent);
            fits = fits && pair;
          }
        }
        if (fits) return true;
      }
      return report("can't convert object %s to expected %s");
    }
    case TypeKind::Struct:
      if (!SameLayout(expected, actual)) return report("can't convert struct %s to expected %s");
      return true;
    case TypeKind::Array: {
      if (expected.args.empty() || actual.args.empty()) return report("unexpected array type %s, expected %s");
      int32_t m =
          ElementsMatch(expected.args[0], actual.args[0], "unrelated element class %s for expected %s", node, silent);
      if (m == kElementKindsDiffer) return report("unexpected array type %s, expected %s");
      // A differing layout has already been reported, so this only returns false.
      return m == kElementsFit;
    }
    case TypeKind::Map: {
      if (expected.args.size() < 2 || actual.args.size() < 2) return report("unexpected type %s, expected %s");
      int32_t k =
          ElementsMatch(expected.args[0], actual.args[0], "unrelated key class %s for expected %s", node, silent);
      if (k == kElementKindsDiffer) return report("unexpected type %s, expected %s");
      // Already reported; the value types are then not compared.
      if (k == kElementLayoutsDiffer) return false;
      int32_t v =
          ElementsMatch(expected.args[1], actual.args[1], "unrelated value class %s for expected %s", node, silent);
      if (v == kElementKindsDiffer) return report("unexpected type %s, expected %s");
      return v == kElementsFit;
    }
    case TypeKind::FuncPtr:
    case TypeKind::MemFuncPtr:
    case TypeKind::Func:
      if (expected.args.size() != actual.args.size()) return report("unexpected type %s, expected %s");
      // The result type is the last entry, so it is matched here along with the parameters.
      for (size_t i = 0; i < expected.args.size(); ++i) {
        if (!CheckTypeMatch(expected.args[i], actual.args[i], node, silent)) return false;
      }
      return true;
    // The remaining kinds carry nothing to compare beyond the kind and isRef tested above.
    default:
      return true;
  }
}
