#pragma once
// The declaration nodes: classes and interfaces, extensions, functions,
// interface functions, properties, class variables, overload sets,
// parameters and lambda captures, and the enum definitions of the tables.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tavro/compiler/name_map.h"
#include "tavro/compiler/syntax_node.h"

class BlockNode;
class FunctionDef;
class FunctionNode;
class VarDefNode;
struct TavroClassHierarchy;
struct TavroObjectLocator;
struct TavroTypeDescriptor;
class x86GeneratorFactory;

struct EnumEntry {
  std::string name;
  int32_t value = 0;
};

struct EnumDef {
  std::string name;
  std::vector<EnumEntry> entries;
  TokenSpan span;  // the declaration in the source, when built from one
};

class bpParam : public INode {
 public:
  bpType type;
  std::string name;

  bpParam() : INode(kParam) {}
  bpParam(std::string paramName, const bpType& paramType, TokenSpan paramSpan = TokenSpan())
      : INode(kParam, paramSpan), type(paramType), name(std::move(paramName)) {}
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

class bpCapture : public INode {
 public:
  bpType type;
  std::string name;
  uint8_t isCompound = 0;
  int32_t refMode = 0;  // 0 none, 1 unowned, 2 weak
  // Filled by Resolve.
  INode* capturedNode = nullptr;  // not owned
  int32_t symbolIndex = 0;
  int32_t captureIndex = 0;

  bpCapture() : INode(kCapture) {}
  bpCapture(std::string captureName, bool compound, int32_t mode, TokenSpan captureSpan = TokenSpan())
      : INode(kCapture, captureSpan), name(std::move(captureName)), isCompound(compound ? 1 : 0), refMode(mode) {}
  // Binds the captured name to the innermost open symbol or local of that
  // name; reports "Could not resolve %s for capturing" at lambda otherwise.
  bool Resolve(CheckContext& ctx, INode* lambda, int32_t index);
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

// A constructor's initializer entry: "this" or a base class name, and the
// arguments it passes.
struct ConstructorCall {
  std::string name;
  std::vector<INode*> arguments;  // owned by the function
};

struct LineRecord {
  int32_t codePosition = 0;
  int32_t sourceLine = 0;
};

enum SpecialKind : int32_t {
  kNativeMember = -2,
  kOrdinaryFunction = -1,
  kConstructor = 0,
  kDestructor = 1,
  kStaticConstructor = 2,
  kStaticDestructor = 3,
};

class FunctionDef : public INode {
 public:
  int32_t vtableSlot = -1;
  VarDefNode* thisNode = nullptr;  // owned
  int32_t specialKind = kOrdinaryFunction;
  TavroWord native = 0;
  uint8_t isVirtual = 0;
  uint8_t isOverride = 0;
  uint8_t isStatic = 0;
  uint8_t isChecked = 0;
  std::string name;
  std::vector<bpParam*> params;
  std::vector<ConstructorCall> constructorCalls;
  std::vector<std::string> templateParams;
  BlockNode* body = nullptr;
  bpType returnType;
  bpType signature;
  ClassDef* owner = nullptr;  // not owned
  // The closure class that every bound-method delegate of this function shares.
  ClassDef* delegateClass = nullptr;  // not owned (a process class)
  TavroWord allocatingEntry = 0;
  // A static native's bound word, passed ahead of the declared arguments
  // (one native serves every engine table, the table index bound).
  uint8_t hasBoundArgument = 0;
  int32_t boundArgument = 0;
  TavroWord code = 0;
  int32_t codeSize = 0;
  std::vector<LineRecord> lines;

  FunctionDef() : INode(kFunctionDef) {}
  explicit FunctionDef(TokenSpan functionSpan) : INode(kFunctionDef, functionSpan) {}
  // A synthesised special member of `ownerClass`.
  FunctionDef(ClassDef* ownerClass, int32_t special);
  // A native function: signature FuncPtr<p1 ... pN, returns>.
  FunctionDef(std::string functionName, TavroWord nativeEntry, const bpType& returns,
              const std::vector<bpType>& paramTypes);
  // A virtual member: signature MemFuncPtr<p1 ... pN, returns>.
  FunctionDef(std::string functionName, const bpType& returns, const std::vector<bpType>& paramTypes = {});
  ~FunctionDef() override;

  // Builds the signature and resolves the types it uses.
  void Declare(CheckContext& ctx);

  const bpType* GetType() const override { return &signature; }
  bool Check(CheckContext& ctx) override;
  // The callee address: the native entry, the vtable entry of a virtual
  // method (receiver in the value register) or a reference to the code.
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

class IFunctionDef : public INode {
 public:
  std::string name;
  std::vector<bpParam*> params;
  bpType returnType;
  bpType signature;
  int32_t vtableSlot = -1;

  IFunctionDef() : INode(kIFunctionDef) {}
  // Signature MemFuncPtr<p1 ... pN>: the return type only in returnType.
  IFunctionDef(std::string functionName, const bpType& returns, const std::vector<bpType>& paramTypes);
  ~IFunctionDef() override;

  const bpType* GetType() const override { return &signature; }
  // The method's address from the receiver's vtable (receiver in the value register).
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

// A property.
class FieldDef : public INode {
 public:
  uint8_t hasThis = 1;
  bpType type;
  std::string name;
  FunctionDef* getter = nullptr;
  FunctionDef* setter = nullptr;
  INode* defaultValue = nullptr;
  TavroWord getterNative = 0;
  TavroWord setterNative = 0;
  uint8_t isVirtual = 0;
  uint8_t isOverride = 0;
  uint8_t isStatic = 0;
  uint8_t isAutoProperty = 0;
  uint8_t isReadOnly = 0;
  int32_t vtableSlot = -1;
  int32_t setterVtableSlot = -1;
  // An engine field's id (-1 for none): the accessors take it after the
  // receiver, so one native serves every field of its kind.
  int32_t fieldId = -1;

  FieldDef() : INode(kFieldDef) {}
  // A built-in property; read-only when there is no setter.
  FieldDef(std::string propertyName, const bpType& propertyType, TavroWord getterEntry, TavroWord setterEntry,
           bool withThis);
  ~FieldDef() override;

  void Declare(CheckContext& ctx);

  const bpType* GetType() const override { return &type; }
  bool Check(CheckContext& ctx) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

// A class variable.
class VariableDef : public INode {
 public:
  bpType* type = nullptr;  // owned; null or kind Void: inferred from the initializer
  std::string name;
  INode* initializer = nullptr;
  uint8_t isStatic = 0;
  // "outlet" as written; not part of the stored form.
  uint8_t isOutlet = 0;
  uint8_t isConstructorParam = 0;
  uint8_t isSynthesized = 0;
  int32_t offset = 0;
  TavroWord staticAddress = 0;
  int32_t refMode = 0;

  VariableDef() : INode(kVariableDef) {}
  // Takes over `variableType`.
  VariableDef(std::string variableName, bpType* variableType, int32_t byteOffset);
  ~VariableDef() override;

  const bpType* GetType() const override;
  bool Check(CheckContext& ctx) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

class OverloadNode : public INode {
 public:
  std::vector<FunctionDef*> functions;  // owned; set order, newest first
  bpType type;
  FunctionDef* chosen = nullptr;  // not owned; set by the check

  OverloadNode() : INode(kOverloadNode) {}
  explicit OverloadNode(FunctionDef* function);
  ~OverloadNode() override;

  // Inserts at the front unless the function is already in the set.
  void Add(FunctionDef* function);
  FunctionDef* FindBySignature(const bpType& signature) const;
  FunctionDef* FindOverride(const bpType& signature) const;
  FunctionDef* FindByArguments(const std::vector<INode*>& args) const;
  FunctionDef* FindConstructor(const std::vector<INode*>& args) const;

  const bpType* GetType() const override { return &type; }
  bool Check(CheckContext& ctx) override;
  // The chosen function's callee address.
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

class ExtensionDef : public INode {
 public:
  std::string name;  // the extended type; "Array" stands for every array type
  std::vector<FunctionDef*> functions;

  ExtensionDef() : INode(kExtensionDef) {}
  ~ExtensionDef() override;

  // Adds the (static) functions to the extended class.
  void Declare(CheckContext& ctx);
  bool Check(CheckContext& ctx) override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

// Longest base chain any walk follows; the declaration pass cuts loops, so
// only a hand-made loop can reach it.
constexpr int32_t kMaxBaseChain = 4096;

// A named initializer of an object creation: {name, value}.
struct NamedInitializer {
  std::string name;
  INode* value = nullptr;
};

// A class, struct or interface: its stored members, what the declaration
// pass adds (bases, member table, overload sets, slots) and the layout the
// check fills in.
class ClassDef : public INode {
 public:
  std::string name;
  uint8_t isBuiltIn = 1;
  uint8_t isInterface = 0;
  uint8_t isResolved = 0;
  uint8_t fieldsResolved = 0;
  uint8_t isChecked = 0;
  uint8_t isValueType = 0;
  uint8_t isNativePointer = 0;
  uint8_t hasDestructorSlot = 0;
  // The class a lambda or a bound method's delegate was lowered into: its
  // fields are the captures, which only its constructor stores.
  uint8_t isClosure = 0;
  ClassDef* baseClass = nullptr;
  std::vector<ClassDef*> interfaces;
  int32_t vtableSlotCount = 0;
  std::vector<IFunctionDef*> interfaceFunctions;
  std::vector<FieldDef*> properties;
  std::vector<VariableDef*> fields;
  std::vector<FunctionDef*> functions;
  OverloadNode* constructors = nullptr;
  FunctionDef* destructor = nullptr;
  FunctionDef* staticConstructor = nullptr;
  FunctionDef* staticDestructor = nullptr;
  std::vector<std::string> baseNames;
  std::vector<std::string> templateParams;
  NameMap<INode*> members;
  std::vector<OverloadNode*> ownedOverloads;
  // A natively implemented class: returns its native virtual table, whose
  // word in front points to the run-time record.
  const TavroWord* (*nativeVtableProvider)() = nullptr;
  const void* records = nullptr;
  // Value classes.
  ValueRoutine1 destroyValue = nullptr;
  ValueRoutine2 assignValue = nullptr;
  ValueRoutine2 copyValue = nullptr;
  int32_t structSize = 0;
  // An array or map class: the element type, or the key and value types.
  // Its objects carry the class's own vtable (vtableStorage[0]), which its
  // creators take as their first hidden word; value-block forms take the
  // element's size and routines (above) after it.
  std::vector<bpType> containerArgs;
  uint8_t isContainer = 0;
  // Layout, filled by the check.
  std::vector<std::vector<FunctionDef*>> vtableEntries;
  std::vector<int32_t> interfaceOffsets;
  int32_t instanceSize = 0;
  int32_t staticSize = 0;
  // The static fields' storage, zeroed when the check allocates it, so a
  // static the static constructor never assigns reads as zero.
  std::vector<TavroWord> staticData;
  // Nested functions (lambdas) whose check registered them here.
  std::vector<FunctionNode*> lambdas;  // not owned
  // Code generation: each vtable's storage with the record word in front
  // (primary first, then one per interface), the run-time type records,
  // what they allocated, and the generator of every generated function.
  std::vector<std::vector<TavroWord>> vtableStorage;
  TavroTypeDescriptor* typeDescriptor = nullptr;
  std::vector<TavroObjectLocator*> locators;
  TavroClassHierarchy* hierarchyDescriptor = nullptr;
  std::vector<std::shared_ptr<void>> ownedAllocations;
  std::vector<std::shared_ptr<Generator>> generators;

  // The class of the node factory and the built-in declarations.
  ClassDef() : INode(kClassDef) {}
  // Built-in when the span is empty.
  explicit ClassDef(TokenSpan classSpan);
  ClassDef(std::string className, TavroWord unused);
  ~ClassDef() override;

  // The declaration pass: signatures, bases, implicit members, member table, virtual slots.
  void Resolve(CheckContext& ctx);
  void DeclareMembers(CheckContext& ctx, NameMap<INode*>& table);
  void ResolveFields(CheckContext& ctx);
  // Code generation of the class over the factory's worklists, which grow
  // while generic instances and closure classes are pulled in; every class
  // touched is appended to `touched` (this one first) for linking once the
  // whole run has code. Records a code range per worklist function.
  void GenerateCode(x86GeneratorFactory& factory, std::vector<ClassDef*>& touched);
  // Binds the natives, links the code and fills the vtables: the run time's
  // work (see runtime_hooks.h); without one it does nothing.
  void LinkNatives();

  INode* FindMember(const std::string& memberName) const;
  void ResolveConstructor(CheckContext& ctx, const std::vector<INode*>& args,
                          std::vector<NamedInitializer>& initializers, INode* node);
  // A new class from this generic template and the type arguments.
  ClassDef* Instantiate(const std::vector<bpType>& typeArgs) const;
  int32_t InstanceSize(bool withInterfaceTables) const;
  void BuildVirtualTable(std::vector<FunctionDef*>& table) const;

  // True when ancestor is cls, a base of cls, or an interface of cls or its bases.
  static bool IsSameOrDerived(const ClassDef* ancestor, const ClassDef* cls);

  bool Check(CheckContext& ctx) override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

// Enters a function into a member table by the rules of redefinition and
// overloading; overload sets it makes belong to `owner`.
void EnterFunctionMember(CheckContext& ctx, NameMap<INode*>& table, FunctionDef* function, ClassDef* owner);
