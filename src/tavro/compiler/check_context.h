#pragma once
// CheckContext: the state of one compile run. It collects the run's errors
// and warnings, holds its generic instances and enums, and gives the
// checker its scopes, expected types, enclosing statements and the shared
// checks of assignability, calls, returns and loop exits.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "tavro/compiler/name_map.h"
#include "tavro/compiler/syntax_node.h"

class VarDefNode;
class ReturnNode;

struct CompileError {
  std::string message;
  int32_t severity = 1;  // 1 error, 0 warning
  TokenSpan span;
};

enum CompileSeverity : int32_t { kCompileWarning = 0, kCompileError = 1 };

// Where a generic instance comes from: its template (a class or a
// function), written with its parameters ("Pair<A,B>"), the place of the
// node that named it and its nesting level.
struct InstanceOrigin {
  const INode* templ = nullptr;
  std::string written;
  TokenSpan span;
  int32_t level = 0;
};

class CheckContext {
 public:
  int32_t phase = 0;  // 0 declaring, 1 checking
  std::vector<std::vector<INode*>*> callArgStack;
  std::vector<ClassDef*> classStack;
  std::vector<CompileError> errors;
  NameMap<ClassDef*> instances;
  NameMap<EnumDef*> enums;
  // Classes of a source text checked on their own (the editor's analysis),
  // found just before ScriptClassTable so the engine's table stays as the
  // loads left it. Not owned.
  NameMap<ClassDef*> runClasses;
  std::vector<NameMap<VarDefNode*>*> localScopes;
  std::vector<NameMap<LocalSymbol>*> symbolScopes;
  std::vector<bool> scopeFlags;
  bpType* expectedType = nullptr;
  std::vector<bpType*> expectedTypeStack;
  std::vector<INode*> statementStack;
  // The nesting level of the generic instance being declared or checked
  // (0 outside any): one made meanwhile is a level deeper.
  int32_t instantiationDepth = 0;
  // Instances whose members are being declared, innermost last. One made
  // meanwhile may name them (Pair<B, A> inside Pair<A, B>), so its check
  // waits in pendingInstanceChecks until the outermost is declared.
  std::vector<ClassDef*> declaringInstances;
  std::vector<ClassDef*> pendingInstanceChecks;
  std::unordered_map<const ClassDef*, InstanceOrigin> instanceOrigins;
  // The instances, of classes and functions, being declared or checked
  // inside one another, outermost first.
  std::vector<const InstanceOrigin*> instanceChain;
  // Templates reported as expanding without end; while the instances of
  // that expansion unwind, what they report is only its consequence.
  std::vector<const INode*> endlessTemplates;
  bool quietInstances = false;

  CheckContext() = default;
  CheckContext(const CheckContext&) = delete;
  CheckContext& operator=(const CheckContext&) = delete;
  // Frees what the run left open; the classes in instances stay.
  ~CheckContext();

  // Enters the checking phase. Generic instances made while declaring (a
  // field's or a signature's Box<int>) are laid out and checked now, as
  // those made later are when they are made.
  void BeginChecking();
  // Checks an instance at its own nesting level, then those waiting.
  void CheckInstance(ClassDef* instance);
  void CheckPendingInstances();
  // Back to the nesting level `outer`; at 0 an expansion cut is over.
  void LeaveInstanceLevel(int32_t outer);
  // `deeper` is an instance too deep to make: reports once per template,
  // naming the template that recurs most in the chain of instances that led
  // there, at the node that named its deepest instance; the instances of
  // the chain are not checked.
  void ReportEndlessExpansion(const InstanceOrigin& deeper);
  // True while an expansion cut unwinds: no further instance of a template
  // that was reported is made, or each sibling on the way up would expand
  // to the cut again (twice as many instances at every level).
  bool CuttingExpansion(const INode* templ) const;

  // The span of `node`, or (0, 0) without one.
  void Error(const INode* node, const std::string& message);
  void Warning(const INode* node, const std::string& message);
  int32_t ErrorCount() const;

  void PushScope(bool barrier);
  void PopScope();
  void DefineLocal(VarDefNode* node, const std::string& name);
  LocalSymbol* DeclareParameter(INode* node, bpType* type, int32_t index, const std::string& name);
  void DeclareLoopVariable(bpType* type, INode* node, const std::string& name);
  void PushExpectedType(bpType* type);
  void PopExpectedType();

  INode* FindBreakTarget(INode* node);
  INode* FindContinueTarget(INode* node);
  void CheckReturn(ReturnNode* returnNode, const bpType& type);
  bool CheckCallArguments(const bpType& calleeType, const std::vector<INode*>& args, INode* node, bool silent);
  bool CheckTypeMatch(const bpType& expected, const bpType& actual, INode* node, bool silent);

 private:
  enum { kElementsFit, kElementKindsDiffer, kElementLayoutsDiffer };
  int32_t ElementsMatch(const bpType& expected, const bpType& actual, const char* place, INode* node, bool silent);
};

// Undoes a push onto a CheckContext when the scope is left, on every exit.
class ScopeGuard {
 public:
  ScopeGuard(CheckContext& ctx, bool barrier) : ctx_(ctx) { ctx_.PushScope(barrier); }
  ~ScopeGuard() { ctx_.PopScope(); }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

 private:
  CheckContext& ctx_;
};

class ExpectedTypeGuard {
 public:
  ExpectedTypeGuard(CheckContext& ctx, bpType* type) : ctx_(ctx) { ctx_.PushExpectedType(type); }
  ~ExpectedTypeGuard() { ctx_.PopExpectedType(); }
  ExpectedTypeGuard(const ExpectedTypeGuard&) = delete;
  ExpectedTypeGuard& operator=(const ExpectedTypeGuard&) = delete;

 private:
  CheckContext& ctx_;
};

class ClassStackGuard {
 public:
  ClassStackGuard(CheckContext& ctx, ClassDef* cls) : ctx_(ctx) { ctx_.classStack.push_back(cls); }
  ~ClassStackGuard() { ctx_.classStack.pop_back(); }
  ClassStackGuard(const ClassStackGuard&) = delete;
  ClassStackGuard& operator=(const ClassStackGuard&) = delete;

 private:
  CheckContext& ctx_;
};

class StatementGuard {
 public:
  StatementGuard(CheckContext& ctx, INode* statement) : ctx_(ctx) { ctx_.statementStack.push_back(statement); }
  ~StatementGuard() { ctx_.statementStack.pop_back(); }
  StatementGuard(const StatementGuard&) = delete;
  StatementGuard& operator=(const StatementGuard&) = delete;

 private:
  CheckContext& ctx_;
};

// Compile messages are formatted by the engine's wide formatter: the format
// and the text arguments go to UTF-16 and the result back to UTF-8.
std::string FormatCompileMessage(const char* format, const std::string& a);
std::string FormatCompileMessage(const char* format, const std::string& a, const std::string& b);
std::string FormatCompileMessage(const char* format, int32_t a, int32_t b);
std::string FormatCompileMessage(const char* format, const std::string& a, int32_t b);
// The code generator's trace lines: formatted the same way, written to the
// log at `level` when the log level lets it through.
void LogCompileLine(int32_t level, const char* format, const std::string& text, int32_t value);

// Classes the compiler creates for the whole process (closure types, generic
// instances, array and map classes): they stay alive as long as the tables
// that name them.
void OwnProcessClass(ClassDef* cls);
// How many there are; a mark for ReleaseProcessClassesSince.
size_t ProcessClassCount();
// Deletes the classes owned after `mark`, newest first, and takes those the
// type table names out of it, so nothing made for unloaded scripts (whose
// classes these refer to) outlives them or is found by a later load.
void ReleaseProcessClassesSince(size_t mark);
// Takes the classes owned in [from, to) out of the type table, keeping them:
// a run checked on its own (the editor's analysis) does not let later runs
// find the array and container classes made for its classes.
void UnlistProcessClasses(size_t from, size_t to);
// Deletes the classes owned in [from, to), newest first, once unlisted; the
// slots stay (empty), so later marks keep their places.
void ReleaseProcessClassRange(size_t from, size_t to);
