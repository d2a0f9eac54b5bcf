#pragma once
// The map classes: the first time type resolution meets Map<K,V>, two
// built-in classes are registered in TypeTable, "DictEnumerator<K,V>" (the
// method "MoveNext" and the read-only properties "Key" and "Value") and then
// "Map<K,V>" (one creator and the members "Newindex…", "Remove", "Clear",
// "Index…", "Refindex…", "Len", "ContainsKey", "GetEnumerator"), both with
// "object" as their base and bound to the natives of the key's and the
// value's representations. The index members end in IndexMemberSuffix of
// the key type. A key kind that cannot be a key is reported; a value kind
// without a representation, or a value type whose class cannot hold it as a
// block, builds nothing, and resolution then reports "can't build map with
// type". Installed as type resolution's map builder (generic_class_hooks.cpp).
#include <string>

class CheckContext;
class INode;
struct bpType;

void InstantiateScriptMapClass(const bpType& key, const bpType& value, CheckContext& ctx, INode* node);

// "Map<K,V>" and "DictEnumerator<K,V>" of these types.
std::string MapClassName(const bpType& key, const bpType& value);
std::string MapEnumeratorClassName(const bpType& key, const bpType& value);
