#pragma once
// Function and class code: the prologue that binds a function's receiver,
// hidden result address and parameters, the code the language adds to the
// special members, default values, object creation, the class driver that
// generates every member, and the step that links a class's code and fills
// its vtables.
#include <vector>

#include "tavro/compiler/generator.h"

class ClassDef;
class FunctionDef;
class INode;
class bpParam;
struct bpType;
struct NamedInitializer;

// Generates `function` with `gen` and stores its code address and size (and
// a constructor's allocating entry). Does nothing for a generic function.
void GenerateFunction(FunctionDef* function, Generator& gen, x86GeneratorFactory& factory);
// Binds the incoming words to slots: the receiver (slot 0) when `hasThis`,
// the hidden result address when the return type is wide, the parameters.
void BindParameters(Generator& gen, const std::vector<bpParam*>& params, const bpType& returnType, bool hasThis);
// Stores the zero value of `type` into a destination of kind 1, 3 or 4.
void EmitDefaultValue(Generator& gen, const bpType& type, const ResultDest& dest);
// Lowers a construction of `cls`: `new`, a value-class default, or (in
// place) a base or delegated constructor call on the current receiver.
void EmitObjectCreation(ClassDef* cls, Generator& gen, const std::vector<INode*>& arguments,
                        std::vector<NamedInitializer>* initializers, const ResultDest& dest, const bpType& resultType,
                        bool inPlace);

// A script class that the check never laid out is never instantiated: the
// allocation becomes a failure naming it. True when that was emitted.
bool EmitUnlaidClassFailure(Generator& gen, const ClassDef* cls);

// True when `cls`'s destructor would do nothing before the object's memory
// goes: no body, no field to release, no base destructor that does more.
// Such a destructor gets no code and an empty vtable slot, so the last
// release of an object frees it without a run.
bool DestructorDoesNothing(const ClassDef* cls);
// Reserves the vtables and generates every member of `cls` that lacks code.
void GenerateClassCode(ClassDef* cls, x86GeneratorFactory& factory);
// Generates every class and function the worklists hold until they stop growing.
void GenerateWorklists(x86GeneratorFactory& factory);
// Links the generators the factory owns (worklist functions of no class).
void LinkFactoryCode(x86GeneratorFactory& factory);
// Builds the run-time type records of `cls` once.
void BuildTypeInfo(ClassDef* cls);
// Links every generator of `cls`, builds its records, stores the locator in
// front of each vtable and fills the entries with code or native addresses.
void LinkClassCode(ClassDef* cls);
// The type descriptor that casts name the class by, made on first use.
struct TavroTypeDescriptor;
TavroTypeDescriptor* TypeDescriptorOf(ClassDef* cls);
// An array or map class's own vtable, its records built and named in its
// record word first; 0 for any other class.
TavroWord ContainerVtable(ClassDef* cls);
// Pushes the hidden words a container class's creator takes before its
// arguments (the class's vtable, then a value-block form's element size and
// routines); nothing for other classes.
void PushContainerCreatorWords(Generator& gen, ClassDef* cls);
// Emits `value` for `expected`. Where the check marked the value (`mark`,
// the value or the statement that stores it) as an array or map of
// unrelated element, key or value classes, it passes the run-time cast of
// `as` to the expected class, so an object of another class arrives as null.
void EmitMatchedValue(Generator& gen, INode* value, const INode* mark, ResultDest& dest);
// Emits argument `value` of a call of `callee` (null: a function value) for
// the parameter type `type`. A wide value goes as its address; one that the
// called script code could store to while it runs is copied first, so the
// parameter keeps the value it was given.
void EmitCallArgument(Generator& gen, INode* value, const bpType& type, const INode* callee,
                      const std::vector<const INode*>& operands);
// The class's vtable k (0 the primary), null before GenerateClassCode.
const TavroWord* ClassVtable(const ClassDef* cls, size_t k);
// For an if or loop condition that compares two ints with the int natives,
// each a literal, an int local or an int parameter: emits the jump to
// `otherwise` taken when the condition is false, one compare jump in place
// of the call. False, with nothing emitted, for any other condition.
bool EmitIntCompareJump(Generator& gen, INode* condition, int32_t otherwise);
