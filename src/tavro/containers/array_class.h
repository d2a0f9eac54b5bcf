#pragma once
// The array classes: the first time type resolution meets T[], a built-in
// class "T[]" (the element printed without "ref ") is registered in
// TypeTable with "object" as its base, its creators, the members
// "NewindexInt", "Len", "Add", "Remove", "IndexInt", "RefindexInt", "Clear"
// and (but for object elements) "IndexRange", and the read-only property
// "Range", all bound to the natives of the element's representation. Kinds
// without a representation, and value types whose class cannot copy them,
// build nothing; resolution then reports "can't build array with type".
// Installed as type resolution's array builder (generic_class_hooks.cpp).
#include <string>

class CheckContext;
class ClassDef;
struct bpType;

// A value class whose values a container can hold as blocks: a positive
// size, and copy and assign routines wherever a destroy routine says the
// bytes alone are not the value.
bool UsableValueClass(const ClassDef* cls);

void InstantiateScriptArrayClass(const bpType& element, CheckContext& ctx);

// The class name of the array of `element`.
std::string ArrayClassName(const bpType& element);
